#include "sync-model/SyncPendingFile.h"

#include "foundation/Json.h"

namespace hortel {

QJsonObject SyncPendingFile::toJson() const {
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("bytes"), json::fromBytes(bytes)}};
}

SyncPendingFile SyncPendingFile::fromJson(const QJsonObject& object) {
    return SyncPendingFile{json::requireString(object, QStringLiteral("name")),
                           json::requireBytes(object, QStringLiteral("bytes"))};
}

} // namespace hortel
