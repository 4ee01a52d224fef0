/*
 * Converts one named sync file to and from JSON, either as a Qt JSON object or written straight
 * through a compact writer.
 */
#include "sync-model/SyncPendingFile.h"

#include "foundation/Json.h"

namespace hortel {

QJsonObject SyncPendingFile::toJson() const {
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("bytes"), json::fromBytes(bytes)}};
}

// Writes "bytes" before "name" so the output matches the compact form of toJson(), whose keys come
// out in sorted order.
void SyncPendingFile::writeJson(json::CompactWriter& writer) const {
    writer.beginObject();
    writer.key(QLatin1StringView("bytes"));
    writer.base64Bytes(bytes);
    writer.key(QLatin1StringView("name"));
    writer.string(name);
    writer.endObject();
}

SyncPendingFile SyncPendingFile::fromJson(const QJsonObject& object) {
    return SyncPendingFile{json::requireString(object, QStringLiteral("name")),
                           json::requireBytes(object, QStringLiteral("bytes"))};
}

} // namespace hortel
