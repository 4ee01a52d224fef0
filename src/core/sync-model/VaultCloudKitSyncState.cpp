#include "sync-model/VaultCloudKitSyncState.h"

#include "foundation/Json.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncError.h"

#include <QJsonArray>

#include <algorithm>

namespace hortel {

void VaultCloudKitSyncState::validate() const {
    binding.validate();
    if (!SyncCoding::isDigest(vaultID))
        throw VaultSyncError::limit();
    if (seen.size() > maximumSeenNames)
        throw VaultSyncError::limit();
    if (checkpoint && checkpoint->size() > maximumCheckpointBytes)
        throw VaultSyncError::limit();
    for (const QString& name : seen) {
        if (SyncCommitCodec::canonicalName(name) != name)
            throw VaultSyncError::invalid();
    }
    SyncCommitCodec::validateOutbox(pending);
}

QJsonObject VaultCloudKitSyncState::toJson() const {
    QJsonArray pendingArray;
    for (const SyncPendingFile& file : pending)
        pendingArray.append(file.toJson());
    QStringList sortedSeen(seen.begin(), seen.end());
    std::sort(sortedSeen.begin(), sortedSeen.end());
    QJsonObject object{{QStringLiteral("binding"), binding.toJson()},
                       {QStringLiteral("vaultID"), vaultID},
                       {QStringLiteral("pending"), pendingArray},
                       {QStringLiteral("seen"), QJsonArray::fromStringList(sortedSeen)}};
    json::insertOptional(object, QStringLiteral("checkpoint"), checkpoint, json::fromBytes);
    return object;
}

VaultCloudKitSyncState VaultCloudKitSyncState::fromJson(const QJsonObject& object) {
    VaultCloudKitSyncState state{
        VaultSyncBackendBinding::fromJson(json::requireObject(object, QStringLiteral("binding"))),
        json::requireString(object, QStringLiteral("vaultID")),
        {},
        {},
        std::nullopt};
    for (const QJsonValue& file : json::requireArray(object, QStringLiteral("pending")))
        state.pending.append(SyncPendingFile::fromJson(json::toObject(file)));
    for (const QJsonValue& name : json::requireArray(object, QStringLiteral("seen")))
        state.seen.insert(json::toString(name));
    if (object.contains(QStringLiteral("checkpoint")) && !object.value(QStringLiteral("checkpoint")).isNull())
        state.checkpoint = json::requireBytes(object, QStringLiteral("checkpoint"));
    return state;
}

} // namespace hortel
