#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace hortel {

// One AES-256-GCM box in combined form (12-byte nonce, ciphertext, 16-byte tag) as standard base64 text. The
// text is kept as Latin-1 bytes: boxes run to megabytes, and valid base64 is ASCII.
struct CipherText {
    QByteArray combined;

    // {"combined": "…"}
    QJsonObject toJson() const;
    // Requires a "combined" text and ignores other members; throws json::DecodeError.
    static CipherText fromJson(const QJsonObject& object);
};

} // namespace hortel
