/*
 * Turns on CloudKit sync for the unlocked vault. It discovers what the zone holds and opens each
 * remote file with this vault's key, requiring the accepted binding. It then either validates an
 * existing CloudKit state or, the first time, queues a bootstrap file and a sealed commit and
 * commits them locally. An operation id claims the sync slot for the whole run, and session and
 * generation are re-checked after discovery.
 */
#include "store/VaultStore.h"

#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <QPointer>

namespace hortel {

// Returns true only when activation was confirmed or newly committed; every early exit returns
// false.
QCoro::Task<bool> VaultStore::activateCloudKitSync() {
    if (!usesCloudKit_ || !requireUnlocked() || isActivatingCloudKit_ || !editTokens_.isEmpty() || syncOperationID_)
        co_return false;
    const QPointer<VaultStore> self(this);
    const QUuid session = sessionID_;
    const std::uint64_t generation = syncGeneration_;
    const QUuid operation = QUuid::createUuid();
    // Released at the end only if no other operation replaced it.
    syncOperationID_ = operation;
    setCloudKitActivation(true);

    bool activated = false;
    std::exception_ptr failure;
    try {
        // Checked after discovery and again before the commit, so a cancellation stops the run
        // there.
        const SyncCancellationPtr cancellation = replaceSyncCancellation();

        SyncAccessRequest request = syncAccess(cancellation);
        const std::shared_ptr<VaultSyncTransporting> transport = syncTransport_;
        QCoro::Task<SyncDiscovery> discovering = transport->discover(std::move(request));
        const SyncDiscovery discovery = co_await std::move(discovering);
        if (!self)
            co_return false;

        cancellation->check();
        checkSessionTimeout();
        // A session or commit change during discovery makes the result stale.
        if (state_ != State::unlocked || sessionID_ != session || syncGeneration_ != generation || !vaultKey_ ||
            !authenticatedData_)
            throw VaultSyncError::stale();
        const SymmetricKey& key = *vaultKey_;
        const QString vaultID = SyncCommitCodec::vaultID(key);
        const VaultSyncBackendBinding binding = acceptedBinding(discovery, vaultID);

        // What the zone already holds must be this vault, bound to this account.
        for (const QByteArray& candidate : discovery.candidates) {
            // Each remote state is validated, and a remote binding that differs from this
            // account's fails as an account change.
            const VaultPayload remote = openVaultFile(candidate, key);
            if (remote.syncState)
                remote.syncState->validate();
            if (remote.cloudKitSync && remote.cloudKitSync->binding != binding)
                throw VaultSyncBackendError::accountChanged();
        }

        // An existing state must match both the binding and this vault's id.
        if (vault_.cloudKitSync) {
            if (vault_.cloudKitSync->binding != binding || vault_.cloudKitSync->vaultID != vaultID)
                throw VaultSyncBackendError::accountChanged();
            vault_.cloudKitSync->validate();
            activated = true;
        } else {
            const std::optional<VaultSyncState> state = stateForMutation();
            // An older vault too large for a revision state cannot be activated.
            if (!state)
                throw VaultSyncError::limit();
            VaultPayload candidate = vault_;
            project(*state, candidate);
            // Example: the bootstrap file is named from the digest of the current file bytes and
            // carries them unchanged, ahead of the commit sealed from the state.
            const SyncPendingFile bootstrap{QStringLiteral("bootstrap-") + SyncCoding::digest(*authenticatedData_) +
                                                QStringLiteral(".json"),
                                            *authenticatedData_};
            VaultCloudKitSyncState cloud{
                binding, vaultID, {bootstrap, SyncCommitCodec::seal(*state, key)}, {}, std::nullopt};
            cloud.validate();
            candidate.cloudKitSync = std::move(cloud);

            cancellation->check();
            // Commits even when the transfer fails later; the status says nothing has arrived
            // remotely yet.
            commitPayload(candidate, false);
            setSyncStatus(QStringLiteral("Lokal für direkten iCloud-Abgleich vorbereitet. Verschlüsselte Übertragung "
                                         "ausstehend; keine Fernankunft bestätigt."));
            requestSynchronization(true);
            activated = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;

    // A failure is shown only while the session and generation it belongs to are unchanged.
    if (failure && sessionID_ == session && syncGeneration_ == generation)
        setSyncStatus(QStringLiteral("Lokal verfügbar; CloudKit-Aktivierung ausstehend: ") + errorText(failure));
    if (syncOperationID_ == operation) {
        syncOperationID_.reset();
        setCloudKitActivation(false);
    }
    co_return activated;
}

} // namespace hortel
