#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUuid>

namespace hortel {

// Hashing conventions that every copy of a vault shares. The shared JSON encoding is json::compact of a
// record's toJson(): sorted keys, compact, ISO 8601 dates in whole seconds, standard base64.
struct SyncCoding {
    // SHA-256 of the bytes as 64 lower-case hexadecimal digits.
    static QString digest(const QByteArray& bytes);
    // SHA-256 of the bytes, the 32 raw bytes.
    static QByteArray sha256(const QByteArray& bytes);
    // Exactly 64 lower-case hexadecimal digits.
    static bool isDigest(QStringView text);
    // The first 16 bytes of SHA-256 over the origin's canonical text followed by the text, taken unchanged:
    // no version or variant bits are set.
    static QUuid alias(const QUuid& origin, const QString& text);
};

} // namespace hortel
