// The store's automatic Touch ID prompt, the Touch ID unlock and the snapshot every Touch ID request is bound to.

#include "store/VaultStore.h"

#include "biometric/VaultBiometricError.h"
#include "foundation/Json.h"
#include "foundation/SecureBytes.h"
#include "model/HortelError.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelopeValidation.h"
#include "scheduling/OwnedTask.h"
#include "scheduling/TaskFailure.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"

#include <QPointer>

namespace hortel {

namespace {

// Shown as the biometric status once a biometric unlock has opened the session.
const QString unlockedText = QStringLiteral("Lokalen Hortel mit Touch ID entsperrt.");
// Fallback status when a biometric unlock is asked for but neither a status nor an unavailable
// reason gives a message.
const QString unavailableText =
    QStringLiteral("Touch ID ist in dieser Sitzung nicht verfügbar. Bitte das Master-Passwort verwenden.");

// What a Touch ID key opens of the local vault file. Pure; runs on the background executor.
struct BiometricOpening {
    VaultEnvelope envelope;
    SymmetricKey key;
    VaultPayload payload;
    // Revisions already checked while opening, handed to openSession so the session does not check
    // them again.
    VaultSyncState::CheckedRevisions checked;
};

} // namespace

// --- The snapshot ---

QByteArray VaultStore::keyEnvelopeFingerprint(const VaultEnvelope& envelope) {
    // Works on a copy with the payload emptied and both timestamps cleared, so the hash covers
    // only format, salt, iterations and wrapped key. A save that rewrites the payload and
    // modification time leaves the fingerprint unchanged; a new salt or wrapped key changes it.
    VaultEnvelope keyEnvelope = envelope;
    keyEnvelope.setPayload(CipherText{QByteArray()});
    keyEnvelope.setExportedAt(std::nullopt);
    keyEnvelope.setModifiedAt(std::nullopt);
    // Hashes the compact JSON of that copy, so the same key fields always give the same bytes to
    // hash.
    return SyncCoding::sha256(json::compact(keyEnvelope.toJson()));
}

// Builds the snapshot a biometric request is bound to: session id, key identity, hash of the whole
// local file, and the master-password marker. It throws stateChanged instead during setup, during
// a pending import, without a local file, or when an unlocked session's file differs from the one
// it was opened from.
VaultBiometricState VaultStore::currentBiometricState() {
    // May lock an idle session first, so the checks below see the state after the timeout.
    checkSessionTimeout();
    if (state_ == State::setup || pendingImport_)
        throw VaultBiometricError::stateChanged();
    const std::optional<QByteArray> bytes = localCiphertext(QStringLiteral("Touch ID: lokalen Hortel lesen"));
    if (!bytes)
        throw VaultBiometricError::stateChanged();
    // An open session is bound to the very file it was opened from.
    if (state_ == State::unlocked && (!authenticatedData_ || *bytes != *authenticatedData_))
        throw VaultBiometricError::stateChanged();
    const VaultEnvelope envelope = VaultEnvelopeValidation::decode(*bytes);
    // The vault id is filled in only while a vault key is held; a locked store leaves it empty.
    VaultBiometricIdentity identity{keyEnvelopeFingerprint(envelope), std::nullopt};
    if (vaultKey_)
        identity.vaultID = SyncCommitCodec::vaultID(*vaultKey_);
    std::optional<QUuid> master;
    // The marker counts only for the current session; a master-password login from an earlier
    // session gives nothing.
    if (masterAuthenticatedSessionID_ == sessionID_)
        master = masterAuthenticatedSessionID_;
    // Two hashes differ here: the identity hashes only the key fields, while this one hashes the
    // full file bytes, which biometricUnlockSteps compares with the file it decrypts.
    return VaultBiometricState{sessionID_, std::move(identity), SyncCoding::sha256(*bytes), master};
}

// --- The automatic prompt ---

void VaultStore::requestAutomaticBiometricUnlock() {
    // Any blocker, such as a running authentication, an open modal, typed password text or a check
    // already in flight, ends the call silently with no status.
    if (!localBiometricStartupReady_ || state_ != State::locked || isAuthenticating_ || pendingImport_ ||
        errorMessage_ || modalWindowShown() || hasMasterPasswordDraft_ || automaticBiometricTask_ || !biometricUnlock_)
        return;
    // From here the gate counts the attempt of this foreground period as made, whatever follows.
    const std::optional<QUuid> epoch = automaticBiometricGate_.claim();
    // No epoch means this foreground period's attempt was already claimed.
    if (!epoch)
        return;
    // The request id marks this check as current; a later request replaces it, and the older check
    // then leaves the shared slots alone.
    const QUuid request = QUuid::createUuid();
    automaticBiometricRequest_ = request;
    // The capability is asked of fprintd over the bus, so it is refreshed inside the task; typing cancels it there.
    automaticBiometricTask_ =
        startOwnedTask(*scheduler_, this,
                       [service = biometricUnlock_, request, session = sessionID_, generation = syncGeneration_,
                        epoch = *epoch](QPointer<VaultStore> store) -> QCoro::Task<> {
                           // The store may be destroyed before the scheduler runs the task.
                           if (!store)
                               co_return;
                           // Session, sync generation and epoch are captured now, so the check can
                           // notice whether any of them changed while it waited.
                           QCoro::Task<> checking =
                               store->automaticBiometricCheck(service, request, session, generation, epoch);
                           co_await std::move(checking);
                       });
}

// Refreshes the capability, asks the service whether enrollment is present, and then either starts
// an automatic unlock or shows the diagnostic. Every await is followed by a fresh check of the
// store's state.
QCoro::Task<> VaultStore::automaticBiometricCheck(std::shared_ptr<VaultBiometricUnlock> service, QUuid request,
                                                  QUuid session, std::uint64_t generation, QUuid epoch) {
    const QPointer<VaultStore> self(this);
    // True only while the session, the sync generation and the gate epoch are unchanged and the
    // application is still in front.
    const auto samePeriod = [&] {
        return sessionID_ == session && syncGeneration_ == generation && automaticBiometricGate_.epoch() == epoch &&
               automaticBiometricGate_.isForeground();
    };
    // Clears the task and request only if they still belong to this check, so a newer check keeps
    // its own slots.
    const auto endCheck = [&] {
        if (automaticBiometricRequest_ == request) {
            automaticBiometricTask_.reset();
            automaticBiometricRequest_.reset();
        }
    };

    QCoro::Task<VaultBiometricCapability> asking = service->capability();
    const VaultBiometricCapability capability = co_await std::move(asking);
    // A superseded check stores nothing, not even the capability.
    if (!self || automaticBiometricRequest_ != request)
        co_return;
    // The capability is stored even when the check stops next, so views show the fresh
    // availability.
    setBiometricCapability(capability);
    if (!canUseBiometrics() || !samePeriod()) {
        endCheck();
        co_return;
    }

    // The callback gives the service a fresh snapshot. It throws stateChanged instead once the
    // session, generation, lock state, typing or foreground period has moved on.
    QCoro::Task<VaultBiometricPresence> checking =
        service->enrollmentPresence([self, session, generation, epoch]() -> VaultBiometricState {
            if (!self || self->sessionID_ != session || self->syncGeneration_ != generation ||
                self->state_ != State::locked || self->hasMasterPasswordDraft_ ||
                self->automaticBiometricGate_.epoch() != epoch || !self->automaticBiometricGate_.isForeground())
                throw VaultBiometricError::stateChanged();
            return self->currentBiometricState();
        });
    const VaultBiometricPresence presence = co_await std::move(checking);
    if (!self)
        co_return;
    // Every condition that gated the request is checked again, since each may have changed during
    // the presence query.
    const bool stillWanted = automaticBiometricRequest_ == request && samePeriod() && state_ == State::locked &&
                             !hasMasterPasswordDraft_ && !isAuthenticating_ && !pendingImport_ && !errorMessage_ &&
                             !modalWindowShown();
    if (stillWanted) {
        // The returned scheduled call is not kept; the automatic flag tells the completion to show
        // failures only as status.
        if (presence.isPromptEligible())
            unlockWithBiometrics(true);
        else
            setBiometricStatus(presence.diagnostic());
    }
    // Runs after the prompt has started, so from then on automaticBiometricAuthentication_, not
    // the task, marks the attempt for cancellation by typing.
    endCheck();
}

// --- The Touch ID unlock ---

VaultScheduledCall VaultStore::unlockWithBiometrics(bool automatic) {
    // The session is captured before the timeout check, so a timeout that replaces the session
    // ends the call.
    const QUuid session = sessionID_;
    checkSessionTimeout();
    if (sessionID_ != session || state_ != State::locked || isAuthenticating_ || pendingImport_)
        return {};
    // Example: without a capability that allows an attempt now, the unavailable reason's message
    // is shown, or unavailableText when there is none.
    if (!canUseBiometrics()) {
        setBiometricStatus(biometricAvailabilityMessage().value_or(unavailableText));
        return {};
    }
    interruptForAuthentication();
    automaticBiometricAuthentication_ = automatic;
    // Paired with promptEnded in completeBiometricUnlock, which runs only while this request is
    // still current.
    automaticBiometricGate_.promptBegan();
    biometricUnlock_->cancel();
    // A fresh id makes every older authentication task stale when isCurrentAuthentication compares
    // against it.
    authenticationRequest_ = QUuid::createUuid();
    biometricVerificationRequest_ = authenticationRequest_;
    // A biometric unlock carries no password, so any password left from an earlier attempt is
    // dropped.
    pendingAuthPassword_.reset();
    markAuthenticating();
    return startAuthenticationTask(&VaultStore::completeBiometricUnlock);
}

// Runs the unlock steps with their exception captured, turns a failure into status text, and
// releases the authenticating state if this request is still the current one.
QCoro::Task<> VaultStore::completeBiometricUnlock(QUuid expectedSession, QUuid request) {
    const QPointer<VaultStore> self(this);
    // Read before the await, because a newer request may overwrite the flag meanwhile.
    const bool automatic = automaticBiometricAuthentication_;
    QCoro::Task<TaskFailure> steps = failureOf(biometricUnlockSteps(expectedSession, request, automatic));
    const std::exception_ptr failure = (co_await std::move(steps)).error;
    if (!self)
        co_return;
    // A result for a request that is no longer current shows nothing.
    if (failure && isCurrentAuthentication(expectedSession, request)) {
        const QString text = errorText(failure);
        setBiometricStatus(text);
        // Automatic prompts and cancellations show only as biometric status. A failed manual
        // prompt also sets the error message.
        if (!automatic && !VaultBiometricError::isCancellation(failure))
            setErrorMessage(text);
    }
    // Only the current request resets the flags; a newer request owns them.
    if (authenticationRequest_ == request) {
        setIsAuthenticating(false);
        automaticBiometricAuthentication_ = false;
        automaticBiometricGate_.promptEnded();
    }
}

// Snapshots the state, waits for the key from the service, checks that nothing changed during the
// prompt, decrypts the same file in the background, and opens the session. Throwing reports a
// failure; co_return ends it silently.
QCoro::Task<> VaultStore::biometricUnlockSteps(QUuid expectedSession, QUuid request, bool automatic) {
    const QPointer<VaultStore> self(this);
    const std::shared_ptr<VaultBiometricUnlock> service = biometricUnlock_;
    const auto current = [&] { return isCurrentAuthentication(expectedSession, request); };
    // The automatic prompt's result counts only while nobody types and the application is in front.
    const auto automaticStillWanted = [&] {
        // A manual prompt always passes this check.
        return !automatic || (!hasMasterPasswordDraft_ && automaticBiometricGate_.permitsPromptCompletion());
    };
    if (state_ != State::locked || !current() || !service)
        co_return;
    // Throws stateChanged when no snapshot can be taken, which completeBiometricUnlock shows as a
    // failure.
    const VaultBiometricState initial = currentBiometricState();

    // The service's callback re-checks this request and, for an automatic prompt, typing and
    // foreground, and throws stateChanged once any has changed.
    QCoro::Task<QByteArray> unlocking = service->unlock([self, expectedSession, request,
                                                         automatic]() -> VaultBiometricState {
        if (!self || !self->isCurrentAuthentication(expectedSession, request) || self->state_ != State::locked ||
            (automatic && (self->hasMasterPasswordDraft_ || !self->automaticBiometricGate_.permitsPromptCompletion())))
            throw VaultBiometricError::stateChanged();
        return self->currentBiometricState();
    });
    // Kept in SecureBytes; the key leaves with this frame on every later throw or return.
    const SecureBytes key(co_await std::move(unlocking));
    if (!self)
        co_return;

    // A prompt that outlasted the idle limit locks here; the key goes with this frame.
    checkSessionTimeout();
    if (state_ != State::locked || !current() || !automaticStillWanted())
        throw VaultBiometricError::stateChanged();
    // Catches a changed session, a replaced file or a changed master-password marker between the
    // prompt and its result.
    if (currentBiometricState() != initial)
        throw VaultBiometricError::stateChanged();
    // Read once more: the bytes decrypted are exactly these, and their hash must match the
    // snapshot taken before the prompt.
    const std::optional<QByteArray> bytes = localCiphertext(QStringLiteral("Touch ID: lokalen Inhalt prüfen"));
    // The file the prompt was shown for, and no other, is opened.
    if (!bytes || SyncCoding::sha256(*bytes) != initial.localEnvelopeFingerprint)
        throw VaultBiometricError::stateChanged();

    // Captures copies of the bytes and key, so the background work touches no store state.
    auto open = [bytes = *bytes, rawKey = key.bytes()] {
        VaultEnvelope envelope = VaultEnvelopeValidation::decode(bytes);
        // Bytes that do not form a key fail as an invalid credential.
        std::optional<SymmetricKey> vaultKey = SymmetricKey::fromBytes(rawKey);
        if (!vaultKey)
            throw VaultBiometricError::invalidCredential();
        const SecureBytes plaintext(decrypt(envelope.payload(), *vaultKey));
        VaultPayload payload;
        // Any payload parse failure becomes invalidBackup; errors from decrypt itself pass through
        // unchanged.
        try {
            payload = VaultPayload::fromJson(json::parseObject(plaintext.bytes()));
        } catch (...) {
            throw HortelError::invalidBackup();
        }
        VaultSyncState::CheckedRevisions checked = checkedAtOpening(payload.syncState);
        return BiometricOpening{std::move(envelope), std::move(*vaultKey), std::move(payload), std::move(checked)};
    };
    QCoro::Task<BiometricOpening> opening = backgroundExecutor_->run(std::move(open));
    BiometricOpening opened = co_await std::move(opening);
    if (!self)
        co_return;
    // A timeout during decryption discards the opened result silently instead of reporting an
    // error.
    checkSessionTimeout();
    // The result belongs to a session that no longer exists.
    if (state_ != State::locked || !current())
        co_return;

    // The session is bound to these bytes; currentBiometricState compares the file against them
    // while unlocked.
    authenticatedData_ = *bytes;
    authenticatedEnvelope_ = std::move(opened.envelope);
    openSession(std::move(opened.key), std::move(opened.payload), std::move(opened.checked), false);
    setErrorMessage(std::nullopt);
    setAccessStatus(std::nullopt);
    setBiometricStatus(unlockedText);
    requestSynchronization(true);
}

} // namespace hortel
