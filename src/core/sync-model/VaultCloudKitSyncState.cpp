/*
 * Checks, encodes and decodes the synchronisation state a vault keeps for the cloud backend.
 * validate() runs the binding check first, so it can throw VaultSyncBackendError; every later
 * check throws VaultSyncError. toJson() and writeJson() give the same encoding: one builds a
 * QJsonObject, the other streams keys directly. fromJson() only decodes, so a caller must run
 * validate() afterwards.
 */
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
    // A vault id that is not a digest is reported as limit, the same code as the size bounds
    // below.
    if (!SyncCoding::isDigest(vaultID))
        throw VaultSyncError::limit();
    // The bound is inclusive: 32768 names pass and 32769 throw.
    if (seen.size() > maximumSeenNames)
        throw VaultSyncError::limit();
    // A missing checkpoint always passes; 262144 bytes pass and 262145 throw.
    if (checkpoint && checkpoint->size() > maximumCheckpointBytes)
        throw VaultSyncError::limit();
    // Names are never normalised here: any name that differs from its canonical spelling throws
    // invalid.
    for (const QString& name : seen) {
        if (SyncCommitCodec::canonicalName(name) != name)
            throw VaultSyncError::invalid();
    }
    SyncCommitCodec::validateOutbox(pending);
}

namespace {

// QSet iteration order is unspecified, so the names are sorted by QString's UTF-16 ordering to
// make the output deterministic.
QStringList sortedNames(const QSet<QString>& names) {
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

QJsonObject VaultCloudKitSyncState::toJson() const {
    QJsonArray pendingArray;
    for (const SyncPendingFile& file : pending)
        pendingArray.append(file.toJson());
    const QStringList sortedSeen = sortedNames(seen);
    QJsonObject object{{QStringLiteral("binding"), binding.toJson()},
                       {QStringLiteral("vaultID"), vaultID},
                       {QStringLiteral("pending"), pendingArray},
                       {QStringLiteral("seen"), QJsonArray::fromStringList(sortedSeen)}};
    // The checkpoint goes through insertOptional, and writeJson() writes it only when present;
    // both paths must treat an absent checkpoint alike.
    json::insertOptional(object, QStringLiteral("checkpoint"), checkpoint, json::fromBytes);
    return object;
}

// Keys are written in alphabetical order (binding, checkpoint, pending, seen, vaultID), which is
// the order QJsonObject keeps. This keeps the output equal to the compact form of toJson(), so a
// new key must go in its sorted place.
void VaultCloudKitSyncState::writeJson(json::CompactWriter& writer) const {
    writer.beginObject();
    writer.key(QLatin1StringView("binding"));
    // Only the outer object is streamed; the binding is still built as a QJsonObject.
    writer.object(binding.toJson());
    if (checkpoint) {
        writer.key(QLatin1StringView("checkpoint"));
        writer.base64Bytes(*checkpoint);
    }
    writer.key(QLatin1StringView("pending"));
    writer.beginArray();
    for (const SyncPendingFile& file : pending)
        file.writeJson(writer);
    writer.endArray();
    writer.key(QLatin1StringView("seen"));
    writer.beginArray();
    for (const QString& name : sortedNames(seen))
        writer.string(name);
    writer.endArray();
    writer.key(QLatin1StringView("vaultID"));
    writer.string(vaultID);
    writer.endObject();
}

// Nothing is validated here: limits, canonical names and the outbox are left to validate().
VaultCloudKitSyncState VaultCloudKitSyncState::fromJson(const QJsonObject& object) {
    VaultCloudKitSyncState state{
        VaultSyncBackendBinding::fromJson(json::requireObject(object, QStringLiteral("binding"))),
        json::requireString(object, QStringLiteral("vaultID")),
        {},
        {},
        std::nullopt};
    for (const QJsonValue& file : json::requireArray(object, QStringLiteral("pending")))
        state.pending.append(SyncPendingFile::fromJson(json::toObject(file)));
    // Repeated names collapse in the set, so ["a","a"] decodes to one name and re-encodes as
    // ["a"].
    for (const QJsonValue& name : json::requireArray(object, QStringLiteral("seen")))
        state.seen.insert(json::toString(name));
    // An explicit null checkpoint is read like a missing one and leaves the optional empty.
    if (object.contains(QStringLiteral("checkpoint")) && !object.value(QStringLiteral("checkpoint")).isNull())
        state.checkpoint = json::requireBytes(object, QStringLiteral("checkpoint"));
    return state;
}

} // namespace hortel
