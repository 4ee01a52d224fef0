/*
 * Gives tests static functions that read and write the store's private members directly, with no
 * public path in between. The two openSession overloads put a store into the unlocked state in the
 * order an unlock would. The setters plant sync, operation, job and key-derivation state. The
 * getters read that state back after a lock or commit. The last group calls private store methods
 * (readIfPresent, atStage, mergedImportEnvelope, unlockWithBiometrics) on their own.
 */
#pragma once

#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"
#include "store/VaultStore.h"

namespace hortel {

// Reaches the store's private fields, to set up sessions and to check what a lock dropped.
struct VaultStoreTestAccess {
    // An open session as an unlock would leave it, with activity counted from now.
    static void openSession(VaultStore& store, VaultPayload vault, std::optional<QByteArray> authenticatedData) {
        // The random key gives the store a key to seal with, but the test cannot open what is
        // sealed under it; the second overload replaces it for that reason.
        store.vaultKey_ = SymmetricKey::random();
        // Cleared first, so bytes that are absent or fail to decode never leave an envelope from
        // an earlier session in place.
        store.authenticatedEnvelope_.reset();
        if (authenticatedData) {
            // A HortelError from decoding is caught and dropped: the raw bytes are still stored
            // below, while the decoded envelope stays empty.
            try {
                store.authenticatedEnvelope_ = VaultEnvelopeValidation::decode(*authenticatedData);
            } catch (const HortelError&) {
            }
        }
        // Moved only after the decode above, which reads the same bytes through authenticatedData.
        store.authenticatedData_ = std::move(authenticatedData);
        store.setVault(std::move(vault));
        store.setSessionID(QUuid::createUuid());
        // Idle time is measured from the store's own monotonic clock, so an auto-lock timer counts
        // from this moment.
        store.lastActivity_ = store.clock_->monotonicNow();
        // The state changes last, once the vault, session ID and activity time are already set.
        store.setState(VaultStore::State::unlocked);
    }
    // The same with a vault key the test keeps, to open what the store seals.
    static void openSession(VaultStore& store, const SymmetricKey& key, VaultPayload vault,
                            std::optional<QByteArray> authenticatedData) {
        // Runs the full setup first, because that sets a random key that must then be overwritten.
        openSession(store, std::move(vault), std::move(authenticatedData));
        // The store gets its own copy, so the test's key stays usable and separate from what the
        // store may wipe.
        store.vaultKey_ = key.copy();
    }
    static void setState(VaultStore& store, VaultStore::State state) { store.setState(state); }
    static void setSyncCounter(VaultStore& store, std::uint64_t value) { store.syncCounter_ = value; }
    static std::uint64_t syncCounter(const VaultStore& store) { return store.syncCounter_; }
    static bool localCommitInProgress(const VaultStore& store) { return store.localCommitInProgress_; }
    // As a creation or unlock starts: activity counted from now.
    static void setAuthenticating(VaultStore& store, bool value) {
        // Activity is restarted before the flag changes, as at the start of a real creation or
        // unlock.
        store.lastActivity_ = store.clock_->monotonicNow();
        store.setIsAuthenticating(value);
    }
    static void setBiometricStatus(VaultStore& store, const std::optional<QString>& text) {
        store.setBiometricStatus(text);
    }
    static void setPendingImport(VaultStore& store, QString path) {
        // The request carries the current session ID, so it belongs to whichever session is open
        // when this runs.
        store.setPendingImport(VaultStore::BackupImportRequest(std::move(path), store.sessionID()));
    }
    // The backup merge on its own, as an import calls it once the backup is open.
    static VaultEnvelope mergedImportEnvelope(VaultStore& store, const VaultEnvelope& envelope, const SymmetricKey& key,
                                              const VaultPayload& payload, const QByteArray& sourceData,
                                              const std::optional<VaultPayload>& currentPayload,
                                              const SymmetricKey* currentKey) {
        // Builds the authentication result that opening the backup would yield, with a copy of the
        // key. The store's sync actor and counter then go to the merge, so its revisions are
        // attributed as the store would attribute them.
        const VaultStore::Authentication imported{envelope, key.copy(), payload};
        return VaultStore::mergedImportEnvelope(imported, sourceData, currentPayload, currentKey, store.syncActor_,
                                                store.syncCounter_);
    }
    static void setAccessStatus(VaultStore& store, std::optional<VaultAccessFailure> failure) {
        store.setAccessStatus(failure);
    }
    static bool hasMasterPasswordDraft(const VaultStore& store) { return store.hasMasterPasswordDraft_; }
    // An automatic Touch ID unlock under way, as its prompt leaves the store.
    static void beginAutomaticBiometricUnlock(VaultStore& store) {
        // The automatic flag is set before authenticating starts, so the store already regards the
        // prompt as automatic.
        store.automaticBiometricAuthentication_ = true;
        setAuthenticating(store, true);
    }
    // A Touch ID unlock asked for rather than offered by the unlock screen; no view asks for one.
    static VaultScheduledCall unlockWithBiometrics(VaultStore& store) { return store.unlockWithBiometrics(false); }
    static void setPrintJob(VaultStore& store, std::shared_ptr<VaultPrintJob> job) { store.printJob_ = std::move(job); }
    static void setPendingAuthPassword(VaultStore& store, QString password) {
        store.pendingAuthPassword_ = std::move(password);
    }
    static void setSyncCancellation(VaultStore& store, SyncCancellationPtr token) {
        store.syncCancellation_ = std::move(token);
    }
    static void setStartupOperation(VaultStore& store, QUuid id) { store.startupOperationID_ = id; }
    static void setSyncOperation(VaultStore& store, QUuid id) { store.syncOperationID_ = id; }
    static void setScheduledSync(VaultStore& store, VaultScheduledCall task, QUuid id) {
        store.syncTask_ = task;
        store.scheduledSyncID_ = id;
    }
    static void setSyncGeneration(VaultStore& store, std::uint64_t value) { store.syncGeneration_ = value; }
    static void setBackgroundExecutor(VaultStore& store, std::shared_ptr<VaultBackgroundExecutor> executor) {
        store.backgroundExecutor_ = std::move(executor);
    }
    static void setKeyDerivation(VaultStore& store, VaultStore::KeyDerivation derive) {
        store.deriveKey_ = std::move(derive);
    }
    // Records the current session ID, so only that session counts as authenticated by master
    // password.
    static void setMasterAuthenticated(VaultStore& store) { store.masterAuthenticatedSessionID_ = store.sessionID(); }
    // Each call inserts a freshly created UUID, so editTokenCount grows by exactly one per call.
    static void addEditToken(VaultStore& store) { store.editTokens_.insert(QUuid::createUuid()); }

    static bool hasKey(const VaultStore& store) { return store.vaultKey_.has_value(); }
    static const std::optional<QByteArray>& authenticatedData(const VaultStore& store) {
        return store.authenticatedData_;
    }
    static const std::optional<VaultEnvelope>& authenticatedEnvelope(const VaultStore& store) {
        return store.authenticatedEnvelope_;
    }
    static std::uint64_t syncGeneration(const VaultStore& store) { return store.syncGeneration_; }
    static qsizetype editTokenCount(const VaultStore& store) { return store.editTokens_.size(); }
    static bool hasPrintJob(const VaultStore& store) { return store.printJob_ != nullptr; }
    static const QUuid& authenticationRequest(const VaultStore& store) { return store.authenticationRequest_; }
    static const std::optional<QUuid>& startupOperation(const VaultStore& store) { return store.startupOperationID_; }
    static const std::optional<QUuid>& syncOperation(const VaultStore& store) { return store.syncOperationID_; }
    static const std::optional<QUuid>& scheduledSync(const VaultStore& store) { return store.scheduledSyncID_; }
    static bool hasSyncTask(const VaultStore& store) { return store.syncTask_.has_value(); }
    static const std::optional<QUuid>& masterAuthenticated(const VaultStore& store) {
        return store.masterAuthenticatedSessionID_;
    }
    static double lastActivity(const VaultStore& store) { return store.lastActivity_; }
    // Whether the store still holds anything the commit path checked in a session.
    static bool holdsSessionChecks(const VaultStore& store) {
        const auto& checks = store.sessionChecks_;
        // Any single leftover makes this true: a non-empty revision or outbox record, the sealed
        // flag, a sealed state differing from a default one, or sealed bytes.
        return !checks.revisions.isEmpty() || !checks.outbox.isEmpty() || checks.sealed ||
               checks.sealedState.state != VaultSyncState() || !checks.sealedState.bytes.isEmpty();
    }
    // The revisions that the current session's commits take as validated.
    static VaultSyncState::CheckedRevisions sessionRevisions(const VaultStore& store) {
        const auto& checks = store.sessionChecks_;
        // Checks recorded under another session ID yield an empty set. For example, after a lock
        // and a new openSession, the old revisions no longer count.
        return checks.session == store.sessionID_ ? checks.revisions : VaultSyncState::CheckedRevisions();
    }
    // Caches of the save path replaced by wrong values, to show that the check of each catches it.
    static void setAuthenticatedEnvelope(VaultStore& store, std::optional<VaultEnvelope> envelope) {
        store.authenticatedEnvelope_ = std::move(envelope);
    }
    static void setSealedState(VaultStore& store, VaultSyncState state) {
        store.sessionChecks_.sealedState.state = std::move(state);
    }
    // Null when the store holds no key; otherwise the pointer points into the store's optional and
    // is valid only while the store keeps that key.
    static const SymmetricKey* key(const VaultStore& store) { return store.vaultKey_ ? &*store.vaultKey_ : nullptr; }
    static bool hasBackgroundSession(const VaultStore& store) { return store.backgroundSession_.has_value(); }
    static const std::optional<int>& copiedChangeCount(const VaultStore& store) { return store.copiedChangeCount_; }
    static const std::optional<QString>& bookmarkScope(const VaultStore& store) { return store.bookmarkScopeURL_; }
    static const VaultAutomaticBiometricGate& gate(const VaultStore& store) { return store.automaticBiometricGate_; }

    static std::optional<QByteArray> readIfPresent(VaultStore& store, const QString& path, const QString& stage) {
        return store.readIfPresent(path, stage);
    }
    template <typename Step>
    static auto atStage(VaultStore& store, const QString& stage, const QString& target, Step step);
};

} // namespace hortel

#include "store/VaultStoreInternals.h"

// Defined only after VaultStoreInternals.h is included, since the deduced return type comes from
// the store's atStage called with this Step.
template <typename Step>
auto hortel::VaultStoreTestAccess::atStage(VaultStore& store, const QString& stage, const QString& target, Step step) {
    return store.atStage(stage, target, step);
}
