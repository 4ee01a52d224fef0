#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace hortel {
namespace json {
class CompactWriter;
}

// One named sync file held in memory: in the outbox, in the cloud state's pending list and in exchanges.
struct SyncPendingFile {
    QString name;
    QByteArray bytes;

    QJsonObject toJson() const;
    // Writes exactly the bytes of json::compact(toJson()).
    void writeJson(json::CompactWriter& writer) const;
    // Requires "name" and "bytes" (base64); further keys are ignored. Throws json::DecodeError.
    static SyncPendingFile fromJson(const QJsonObject& object);

    friend bool operator==(const SyncPendingFile&, const SyncPendingFile&) = default;
};

} // namespace hortel
