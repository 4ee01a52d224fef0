#include "store/VaultStore.h"

#include "foundation/Json.h"
#include "foundation/UuidText.h"
#include "model/VaultCrypto.h"
#include "store/VaultStoreInternals.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncError.h"

#include <algorithm>
#include <tuple>

namespace hortel {

namespace {

template <typename T> QByteArray sharedEncoding(json::CompactWriter& writer, const T& value) {
    writer.clear();
    value.writeJson(writer);
    return writer.bytes();
}

// Member by member, exactly (not canonically): true only where the shared encodings are equal. A false may
// still encode alike (a date that differs below a second), which the byte comparison decides.
bool encodesAlike(const Folder& a, const Folder& b) {
    static_assert(sizeof(Folder) == sizeof(QUuid) + sizeof(QString), "compare a new member here");
    return a.id == b.id && a.name == b.name;
}

// Every member of an entry. Binding them all by name stops compiling when a member is added or removed.
auto members(const VaultEntry& entry) {
    const auto& [id, folderID, title, username, password, url, notes, updatedAt, kind, secondSecret, accountHolder,
                 bankName, iban, bic] = entry;
    return std::tie(id, folderID, kind, updatedAt, title, username, password, url, notes, secondSecret, accountHolder,
                    bankName, iban, bic);
}

bool encodesAlike(const VaultEntry& a, const VaultEntry& b) {
    return a.updatedAt.isValid() && members(a) == members(b);
}

// Whether a live head already holds exactly this value, by its shared encoding. Most imported values equal
// their head member by member, which spares writing both.
template <typename T>
bool holdsValue(const VaultSyncState::Registers<T>& registers, const T& value, json::CompactWriter& writer) {
    const auto heads = registers.constFind(uuidText(value.id));
    if (heads == registers.constEnd())
        return false;
    for (const SyncRevision<T>& head : *heads)
        if (head.value && encodesAlike(*head.value, value))
            return true;
    const QByteArray encoded = sharedEncoding(writer, value);
    for (const SyncRevision<T>& head : *heads)
        if (head.value && sharedEncoding(writer, *head.value) == encoded)
            return true;
    return false;
}

template <typename T> QList<T> liveHeads(const VaultSyncState::Registers<T>& registers) {
    QList<T> values;
    for (const auto& heads : registers)
        for (const SyncRevision<T>& head : heads)
            if (head.value)
                values.append(*head.value);
    return values;
}

} // namespace

VaultEnvelope VaultStore::mergedImportEnvelope(const Authentication& imported, const QByteArray& sourceData,
                                               const std::optional<VaultPayload>& currentPayload,
                                               const SymmetricKey* currentKey, const QUuid& actor,
                                               std::uint64_t& counter) {
    const VaultPayload& backup = imported.payload;
    VaultPayload result = backup;
    VaultSyncState working;
    QList<SyncPendingFile> outbox;

    const bool sameVault =
        currentPayload && currentKey && SyncCommitCodec::vaultID(*currentKey) == SyncCommitCodec::vaultID(imported.key);
    if (sameVault) {
        if (currentPayload->syncState)
            working = *currentPayload->syncState;
        else
            working.ingestLegacy(currentPayload->entries, currentPayload->folders);
        // Local commits are replaced by one commit of the whole merged state below.
        for (const SyncPendingFile& file : currentPayload->syncOutbox.value_or(QList<SyncPendingFile>()))
            if (file.name.startsWith(QStringLiteral("bootstrap-")))
                outbox.append(file);
    }

    if (backup.syncState)
        backup.syncState->validate();
    const QList<VaultEntry> entries = backup.syncState ? liveHeads(backup.syncState->entries) : backup.entries;
    const QList<Folder> folders = backup.syncState ? liveHeads(backup.syncState->folders) : backup.folders;
    // Observing nothing, each value becomes one more head beside what is there: differing values are variants.
    // The batch fails at the same value as recording them one by one would, without a whole validation each.
    VaultSyncStateBatch recording(std::move(working));
    json::CompactWriter writer;
    for (const VaultEntry& entry : entries)
        if (!holdsValue(recording.state().entries, entry, writer))
            recording.setEntry(entry.id, entry, {}, actor, advanceSyncCounter(counter));
    for (const Folder& folder : folders)
        if (!holdsValue(recording.state().folders, folder, writer))
            recording.setFolder(folder.id, folder, {}, actor, advanceSyncCounter(counter));
    // Validated once as a whole (by the first recording, or here when nothing was recorded); the seals and the
    // check of pending commits below rely on it.
    recording.validated();
    working = std::move(recording).take();

    result.cloudKitSync.reset();
    if (sameVault && currentPayload->cloudKitSync) {
        VaultCloudKitSyncState cloud = *currentPayload->cloudKitSync;
        cloud.validate();
        QList<SyncPendingFile> pending;
        for (const SyncPendingFile& file : cloud.pending) {
            if (!file.name.endsWith(QStringLiteral(".commit"))) {
                pending.append(file);
                continue;
            }
            // A pending commit is only dropped when the merged state already holds all of it.
            if (!working.absorbs(SyncCommitCodec::open(file, *currentKey)))
                throw VaultSyncError::invalid();
        }
        pending.append(SyncCommitCodec::sealValidated(working, imported.key));
        cloud.pending = pending;
        cloud.validate();
        result.cloudKitSync = cloud;
    }

    project(working, result);
    result.syncSeen.reset();

    const SyncPendingFile bootstrap{
        QStringLiteral("bootstrap-") + SyncCoding::digest(sourceData) + QStringLiteral(".json"), sourceData};
    const bool queued = std::any_of(outbox.cbegin(), outbox.cend(),
                                    [&](const SyncPendingFile& file) { return file.name == bootstrap.name; });
    if (!queued)
        outbox.append(bootstrap);
    EncodedSyncState encoded;
    const SyncPendingFile commit = SyncCommitCodec::sealValidated(working, imported.key, &encoded);
    outbox.append(commit);
    // The backup was opened from these very bytes, so they decode as an envelope and its name is their digest:
    // only the size rule is left, and a file outside it goes through the whole check to fail where it would.
    QList<SyncPendingFile> checked{commit};
    if (!bootstrap.bytes.isEmpty() && bootstrap.bytes.size() <= SyncCommitCodec::maximumBytes)
        checked.append(bootstrap);
    SyncCommitCodec::validateOutbox(outbox, checked);
    result.syncOutbox = outbox;

    VaultEnvelope envelope = imported.envelope;
    // The payload carries the state just sealed into the commit: its bytes are written once.
    envelope.setPayload(encrypt(SecureBytes(result.encodedForSealing(&encoded)).bytes(), imported.key));
    return envelope;
}

} // namespace hortel
