/*
 * Decides at start-up whether the user is offered an unlock or a fresh set-up, and builds the
 * access request for the active backend: the cloud database or the backup folder. discoverCloud
 * replaces the cancellation token and runs the transport's discovery. It throws stale if the store
 * went away, or if the session or sync generation changed during the wait. discoverStartup prefers
 * a local file, falls back to cloud candidates, and reports a failure only while its operation id
 * is still current. requestLocalVaultCreation and payloadForCloudKitAdoption cover the cloud
 * database path: an explicit local creation, and binding a decrypted payload to the discovered
 * account and vault id.
 */
#include "store/VaultStore.h"

#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <QPointer>

namespace hortel {

namespace {

// Stage label for start-up failures that are not already a VaultAccessFailure.
const QString startupBootstrapStage = QStringLiteral("Start: verschlüsselten Bootstrap prüfen");

} // namespace

// --- Access to the active backend ---

SyncAccessRequest VaultStore::syncAccess(const SyncCancellationPtr& cancellation) const {
    if (usesCloudKit_) {
        if (!cloudKitConfiguration_)
            throw VaultSyncBackendError::unconfigured();
        cloudKitConfiguration_->validate();
        // While locked the vault is empty, so no account is expected.
        std::optional<QByteArray> expectedAccount;
        // Once unlocked with a bound vault, discovery must find the same account.
        if (vault_.cloudKitSync)
            expectedAccount = vault_.cloudKitSync->binding.accountBinding;
        return SyncAccessRequest(VaultCloudKitSyncAccess{*cloudKitConfiguration_, expectedAccount}, cancellation);
    }
    // The folder path carries the saved bookmark and the legacy names.
    return SyncAccessRequest(knownBackupDirectory_, bookmarkScopeURL_, preferences_->bookmark(), cancellation,
                             product_.legacyNames());
}

SyncCancellationPtr VaultStore::replaceSyncCancellation() {
    SyncCancellationPtr cancellation = SyncCancellation::make();
    // Cancelling the previous token keeps only one live run, and any older run stops at its next
    // check.
    if (syncCancellation_)
        syncCancellation_->cancel(SyncCancellationReason::session);
    syncCancellation_ = cancellation;
    return cancellation;
}

QCoro::Task<SyncDiscovery> VaultStore::discoverCloud() {
    const QPointer<VaultStore> self(this);
    const QUuid session = sessionID_;
    const std::uint64_t generation = syncGeneration_;

    const SyncCancellationPtr cancellation = replaceSyncCancellation();

    SyncAccessRequest request = syncAccess(cancellation);
    const std::shared_ptr<VaultSyncTransporting> transport = syncTransport_;
    QCoro::Task<SyncDiscovery> discovering = transport->discover(std::move(request));
    SyncDiscovery discovery = co_await std::move(discovering);
    // After the await, a null QPointer means the store was destroyed.
    if (!self)
        throw VaultSyncError::stale();

    // Cancellation is checked first, then the session timeout, then whether the session or
    // generation moved on during discovery.
    cancellation->check();
    checkSessionTimeout();
    if (sessionID_ != session || syncGeneration_ != generation)
        throw VaultSyncError::stale();
    co_return discovery;
}

// --- Start-up discovery ---

QCoro::Task<> VaultStore::discoverStartup() {
    // There is nothing to discover while unlocked or while authentication is running.
    if (state_ == State::unlocked || isAuthenticating_)
        co_return;
    const QPointer<VaultStore> self(this);
    const QUuid startupSession = sessionID_;
    const QUuid operation = QUuid::createUuid();
    // A newer start-up run overwrites this id, which makes this run's current() false so it stops
    // quietly.
    startupOperationID_ = operation;
    const auto current = [&] { return sessionID_ == startupSession && startupOperationID_ == operation; };

    std::exception_ptr failure;
    try {
        if (const std::optional<QByteArray> local = localCiphertext(QStringLiteral("Start: lokalen Hortel lesen"))) {
            // The start-up read has already described the local file.
            (void)VaultEnvelopeValidation::decode(*local);
            setState(State::locked);
        } else {
            QCoro::Task<SyncDiscovery> discovering = discoverCloud();
            const SyncDiscovery discovery = co_await std::move(discovering);
            if (!self)
                co_return;
            if (current()) {
                for (const QByteArray& candidate : discovery.candidates)
                    (void)VaultEnvelopeValidation::decode(candidate);
                const bool hasCandidates = !discovery.candidates.isEmpty();
                // With the cloud database a new local vault needs the user's explicit request.
                setState(usesCloudKit_ || hasCandidates || discovery.journalExists ? State::locked : State::setup);
                if (usesCloudKit_ && !hasCandidates)
                    setBackupStatus(QStringLiteral("CloudKit liefert keinen authentifizierten Startstand. Kein "
                                                   "Zurücksetzen; lokale Neuanlage erfordert eine ausdrückliche "
                                                   "Entscheidung."));
                // History without a readable start is never offered for a fresh set-up.
                if (discovery.journalExists && !hasCandidates)
                    throw VaultSyncError::invalid();
                setAccessStatus(std::nullopt);
                if (hasCandidates)
                    setBackupStatus(QStringLiteral("Verschlüsselten Hortel aus iCloud gefunden. Übernahme erst nach "
                                                   "Prüfung des Master-Passworts."));
                // The warning is appended to whatever status was set just above.
                if (discovery.legacyWarning)
                    setBackupStatus(backupStatus_ + QStringLiteral(" Legacy-Sicherung nicht geprüft: ") +
                                    *discovery.legacyWarning);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure from a superseded run, or after a session change, is dropped without a report.
    if (failure && current())
        reportStartupFailure(failure);
    // Only this run's own id is cleared, so a newer run's id survives.
    if (startupOperationID_ == operation)
        startupOperationID_.reset();
}

void VaultStore::reportStartupFailure(const std::exception_ptr& error) {
    setState(State::locked);
    // Cloud database failures appear as text in the sync and backup status instead of as an access
    // failure.
    if (usesCloudKit_) {
        const QString text = errorText(error);
        setAccessStatus(std::nullopt);
        setSyncStatus(text);
        setBackupStatus(text);
        return;
    }
    std::optional<VaultAccessFailure> failure;
    try {
        std::rethrow_exception(error);
    } catch (const VaultAccessFailure& access) {
        failure = access;
    } catch (...) {
        // Other errors are wrapped with the start-up stage and the backup folder so the access
        // status can describe them.
        failure.emplace(startupBootstrapStage, knownBackupDirectory_, error);
    }
    setAccessStatus(failure);
    setSyncStatus(failure->errorDescription());
}

// --- Adopting a vault of the cloud database ---

bool VaultStore::requestLocalVaultCreation() {
    if (!usesCloudKit_ || state_ != State::locked || isAuthenticating_)
        return false;
    const QUuid session = sessionID_;
    try {
        // If a local file now exists, local creation is refused with changedVault.
        if (localCiphertext(QStringLiteral("Lokale Neuanlage prüfen")))
            throw HortelError::changedVault();
    } catch (...) {
        setErrorMessage(errorText(std::current_exception()));
        return false;
    }
    // Session and state are checked again after the read before switching to setup.
    if (sessionID_ != session || state_ != State::locked)
        return false;
    setState(State::setup);
    authorizeLocalCreation();
    return true;
}

VaultSyncBackendBinding VaultStore::acceptedBinding(const SyncDiscovery& discovery, const QString& vaultID) const {
    if (!cloudKitConfiguration_ || !discovery.backendBinding)
        throw VaultSyncBackendError::accountUnavailable();
    const VaultSyncBackendBinding& binding = *discovery.backendBinding;
    binding.validate();
    // The discovered binding must match the configured container exactly, or the account is
    // treated as changed.
    if (!(binding.configuration == *cloudKitConfiguration_))
        throw VaultSyncBackendError::accountChanged();
    // Every vault id observed in the database must be this key's id; an empty list passes.
    for (const QString& observed : discovery.observedVaultIDs) {
        if (observed != vaultID)
            throw VaultSyncBackendError::foreignVault();
    }
    return binding;
}

VaultPayload VaultStore::payloadForCloudKitAdoption(const VaultPayload& payload, const SymmetricKey& key,
                                                    const SyncDiscovery& discovery) const {
    // The vault id is derived from the key, so it is tied to the key that decrypted the payload.
    const QString vaultID = SyncCommitCodec::vaultID(key);
    const VaultSyncBackendBinding binding = acceptedBinding(discovery, vaultID);

    VaultPayload adopted = payload;
    if (!adopted.cloudKitSync) {
        adopted.cloudKitSync = VaultCloudKitSyncState{binding, vaultID, {}, {}, std::nullopt};
    } else if (!(adopted.cloudKitSync->binding == binding) || adopted.cloudKitSync->vaultID != vaultID) {
        throw VaultSyncBackendError::accountChanged();
    } else {
        adopted.cloudKitSync->validate();
    }
    if (!adopted.syncState) {
        // A payload without sync state gets one built from its entries and folders before
        // validation.
        VaultSyncState legacy;
        legacy.ingestLegacy(adopted.entries, adopted.folders);
        adopted.syncState = std::move(legacy);
    }
    adopted.syncState->validate();
    return adopted;
}

} // namespace hortel
