/*
 * Schedules and runs one synchronization at a time for an unlocked vault. requestSynchronization
 * starts an owned task that runs synchronizeNow. That method prepares the sync state, builds an
 * exchange request for either CloudKit or the folder backend, awaits the transport and then
 * applies the result. Identifiers for the scheduled task, the operation and the session, together
 * with the sync generation, are captured before each await and compared afterwards. A lock or a
 * newer run in between makes the old run drop its result, and it clears only the fields it still
 * owns.
 */
#include "store/VaultStore.h"

#include "scheduling/OwnedTask.h"
#include "store/VaultStoreInternals.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <QPointer>

namespace hortel {

void VaultStore::requestSynchronization(bool force) {
    // Skips the request if sync is off, the vault is locked, an edit is open, or a task is already
    // scheduled.
    if (!automaticSync_ || state_ != State::unlocked || !editTokens_.isEmpty() || syncTask_)
        return;
    // Without force, attempts closer together than the spacing are dropped. The spacing runs from
    // lastSyncAttempt_.
    if (!force && clock_->monotonicNow() - lastSyncAttempt_ < synchronizationSpacingSeconds)
        return;
    const QUuid task = QUuid::createUuid();
    scheduledSyncID_ = task;
    syncTask_ = startOwnedTask(*scheduler_, this, [task](QPointer<VaultStore> store) -> QCoro::Task<> {
        // The QPointer is null if the store was destroyed before the task ran.
        if (!store)
            co_return;
        QCoro::Task<> run = store->synchronizeNow();
        co_await std::move(run);
        // A lock or a later task owns the fields once the identifier is another.
        if (store && store->scheduledSyncID_ == task) {
            store->syncTask_.reset();
            store->scheduledSyncID_.reset();
        }
    });
}

QCoro::Task<> VaultStore::synchronizeNow() {
    // syncOperationID_ keeps a second synchronizeNow from overlapping one that is running.
    if (!requireUnlocked() || !editTokens_.isEmpty() || syncOperationID_)
        co_return;
    const QPointer<VaultStore> self(this);
    const QUuid operation = QUuid::createUuid();
    const QUuid session = sessionID_;
    syncOperationID_ = operation;
    std::uint64_t generation = syncGeneration_;
    // Set before anything can fail, so failed attempts also count toward the spacing.
    lastSyncAttempt_ = clock_->monotonicNow();

    std::exception_ptr failure;
    try {
        prepareInitialSync();
        // A first commit has advanced the generation.
        generation = syncGeneration_;
        const QUuid expectedSession = sessionID_;
        const std::uint64_t expectedGeneration = syncGeneration_;

        const SyncCancellationPtr cancellation = replaceSyncCancellation();

        SyncExchangeRequest request = makeExchangeRequest(cancellation);
        const std::shared_ptr<VaultSyncTransporting> transport = syncTransport_;
        QCoro::Task<SyncExchangeResult> exchanging = transport->exchange(std::move(request));
        SyncExchangeResult result = co_await std::move(exchanging);
        // After each await the store may be gone, and then no member can be touched.
        if (!self)
            co_return;

        // A cancelled token throws first. checkSessionTimeout may lock, which the state check just
        // below then catches.
        cancellation->check();
        checkSessionTimeout();
        // Any lock, new session, commit or open edit since the request was built makes the result
        // stale instead of being applied.
        if (state_ != State::unlocked || sessionID_ != expectedSession || syncGeneration_ != expectedGeneration ||
            !editTokens_.isEmpty())
            throw VaultSyncError::stale();
        QCoro::Task<> applying = applyExchange(std::move(result));
        co_await std::move(applying);
        if (!self)
            co_return;
    } catch (...) {
        // Failures are held so the status can be reported after the checks below.
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    // A failure is reported only if the session, operation and generation are unchanged. Errors
    // from a run that a lock or a newer run replaced are dropped silently.
    if (failure && state_ == State::unlocked && sessionID_ == session && syncOperationID_ == operation &&
        syncGeneration_ == generation) {
        const QString reason = errorText(failure);
        if (usesCloudKit_)
            setSyncStatus(QStringLiteral("Lokal verfügbar; CloudKit-Abgleich ausstehend: ") + reason);
        else
            setSyncStatus(QStringLiteral("Lokal verfügbar; Synchronisation ausstehend im Ordner „") +
                          storeinternal::folderName(knownBackupDirectory_) + QStringLiteral("“: ") + reason);
    }
    // A newer operation's id is left in place.
    if (syncOperationID_ == operation)
        syncOperationID_.reset();
}

void VaultStore::prepareInitialSync() {
    // CloudKit needs its configuration, its own sync record and a sync state. Each missing piece
    // throws a different error.
    if (usesCloudKit_) {
        if (!cloudKitConfiguration_)
            throw VaultSyncBackendError::unconfigured();
        if (!vault_.cloudKitSync)
            throw VaultSyncBackendError::migrationRequired();
        if (!vault_.syncState)
            throw VaultSyncError::invalid();
        vault_.cloudKitSync->validate();
        // Revisions this session has already checked are not derived again at every run.
        vault_.syncState->validate(checkedRevisions());
        return;
    }
    if (vault_.syncState) {
        vault_.syncState->validate(checkedRevisions());
        return;
    }
    // An older vault without revisions commits its first state and outbox before anything is sent.
    const std::optional<VaultSyncState> state = stateForMutation();
    if (!state)
        throw VaultSyncError::limit();
    // Preparation works on a copy, so vault_ is unchanged if it throws before commitPayload.
    VaultPayload candidate = vault_;
    prepareCandidate(candidate, *state);
    commitPayload(candidate, false);
}

SyncExchangeRequest VaultStore::makeExchangeRequest(const SyncCancellationPtr& cancellation) const {
    // The vault id is derived from the key, so without a key no request can be built.
    if (!vaultKey_)
        throw VaultSyncError::stale();
    const QString vaultID = SyncCommitCodec::vaultID(*vaultKey_);
    if (usesCloudKit_) {
        if (!vault_.cloudKitSync)
            throw VaultSyncBackendError::migrationRequired();
        const VaultCloudKitSyncState& cloud = *vault_.cloudKitSync;
        cloud.validate();
        // A different configuration or a vault id that no longer matches the key counts as an
        // account change.
        if (!cloudKitConfiguration_ || cloud.binding.configuration != *cloudKitConfiguration_ ||
            cloud.vaultID != vaultID)
            throw VaultSyncBackendError::accountChanged();
        SyncAccessRequest access = syncAccess(cancellation);
        return SyncExchangeRequest{std::move(access), cloud.vaultID, cloud.pending, cloud.seen, cloud.checkpoint};
    }
    // On the folder backend, a missing outbox or seen list is sent as empty, and the seen names
    // are deduplicated into a set. No checkpoint is sent.
    const QList<SyncPendingFile> outbox = vault_.syncOutbox.value_or(QList<SyncPendingFile>());
    SyncCommitCodec::validateOutbox(outbox);
    const QStringList seen = vault_.syncSeen.value_or(QStringList());
    if (seen.size() > VaultCloudKitSyncState::maximumSeenNames)
        throw VaultSyncError::limit();
    SyncAccessRequest access = syncAccess(cancellation);
    return SyncExchangeRequest{std::move(access), vaultID, outbox, QSet<QString>(seen.begin(), seen.end()),
                               std::nullopt};
}

} // namespace hortel
