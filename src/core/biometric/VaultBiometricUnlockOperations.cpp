// Enrolment, unlock, removal and the prompt-free presence check of the Touch ID service.

#include "biometric/VaultBiometricError.h"
#include "biometric/VaultBiometricUnlock.h"
#include "foundation/SecureBytes.h"
#include "foundation/SymmetricKey.h"

namespace hortel {

namespace {

using Case = VaultBiometricPresence::Case;

// Maps the error of a failed enrolment check to the presence it reports. A keychain error with
// that one status reads as requiresAuthentication, and any other keychain status is carried along
// through withStatus. Every code not listed here reads as unavailable.
VaultBiometricPresence presenceOf(const VaultBiometricError& error) {
    switch (error.code()) {
    case VaultBiometricError::Code::keychain:
        return error.status() == -25308 ? VaultBiometricPresence(Case::requiresAuthentication)
                                        : VaultBiometricPresence::withStatus(error.status());
    case VaultBiometricError::Code::signingUnavailable:
        return VaultBiometricPresence(Case::signingUnavailable);
    case VaultBiometricError::Code::notEnrolled:
        return VaultBiometricPresence(Case::missing);
    case VaultBiometricError::Code::cancelled:
        return VaultBiometricPresence(Case::cancelled);
    case VaultBiometricError::Code::invalidCredential:
        return VaultBiometricPresence(Case::invalidMetadata);
    default:
        return VaultBiometricPresence(Case::unavailable);
    }
}

// After a suspension: a service destroyed meanwhile is not touched again.
void requireAlive(const std::weak_ptr<VaultBiometricUnlock>& alive) {
    // The throw unwinds the calling coroutine before it reaches any member, and the caller sees a
    // plain cancellation.
    if (alive.expired())
        throw VaultBiometricError::cancelled();
}

} // namespace

// --- The prompt ---

QCoro::Task<> VaultBiometricUnlock::prompt(Request request, VaultBiometricState initial, CurrentState currentState,
                                           QString reason, Alive alive) {
    // The request and state are checked before anything is shown. promptShown_ records whose
    // prompt is up, and the observer gets the reason now and nullopt once it is hidden.
    validate(request.id, initial, currentState);
    promptShown_ = request.id;
    if (promptObserver_)
        promptObserver_(reason);
    // The failure is held instead of escaping, so the liveness check and the hiding of the prompt
    // below run whether verification succeeded or threw.
    QCoro::Task<> verifying = request.authentication->verify(std::move(reason));
    std::exception_ptr failure;
    try {
        co_await std::move(verifying);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before promptShown_ is touched again, since the service may have been destroyed
    // during the prompt.
    requireAlive(alive);
    // A newer request's prompt stays.
    if (promptShown_ == request.id) {
        promptShown_.reset();
        if (promptObserver_)
            promptObserver_(std::nullopt);
    }
    // A failed verification is rethrown only after the prompt bookkeeping, so a refused finger
    // still clears the shown prompt.
    if (failure)
        std::rethrow_exception(failure);
    // Checked again after the suspension: the state may have changed while the prompt was up.
    validate(request.id, initial, currentState);
    // After success, later keychain calls with this authentication ask no further, which the store
    // in enrollSteps relies on.
    request.authentication->forbidInteraction();
}

// --- Enrolment ---

QCoro::Task<> VaultBiometricUnlock::enroll(CurrentState currentState, KeyProvider keyProvider) {
    // Read once. Every later validate compares against this snapshot, not a fresh read.
    const VaultBiometricState initial = currentState();
    // Only a session opened with the master password may put the key under a finger.
    if (!initial.masterAuthenticatedSessionID || *initial.masterAuthenticatedSessionID != initial.sessionID)
        throw VaultBiometricError::masterAuthenticationRequired();
    // A missing or empty vault ID refuses enrolment the same way.
    if (!initial.identity.vaultID || initial.identity.vaultID->isEmpty())
        throw VaultBiometricError::masterAuthenticationRequired();
    // The weak pointer is passed to every step, so each can tell after a suspension whether the
    // service still exists.
    const Alive alive = weak_from_this();
    QCoro::Task<Request> beginning = begin(initial, alive);
    const Request request = co_await std::move(beginning);
    QCoro::Task<> steps = enrollSteps(request, initial, std::move(currentState), std::move(keyProvider), alive);
    std::exception_ptr failure;
    try {
        co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    // finish runs on success and failure alike, before any failure is rethrown. unlock follows the
    // same order.
    finish(request, alive);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> VaultBiometricUnlock::enrollSteps(Request request, VaultBiometricState initial, CurrentState currentState,
                                                KeyProvider keyProvider, Alive alive) {
    // The item is written under the finger just accepted, without asking again.
    QCoro::Task<> prompting = prompt(request, initial, currentState, enrollmentReason, alive);
    co_await std::move(prompting);
    // The key is fetched and checked only after the finger was accepted, and deposited in the
    // ticket for the store.
    prepareEnrollment(request, initial, currentState, keyProvider);

    std::exception_ptr storeFailure;
    QCoro::Task<> storing = keychain_->store(request.ticket, initial.identity, request.id, request.authentication,
                                             VaultBiometricProtectionPolicy::required());
    // Copied before the store suspends, so the cleanup removal can still reach the keychain if the
    // service is destroyed meanwhile.
    const std::shared_ptr<VaultBiometricKeychain> keychain = keychain_;
    try {
        co_await std::move(storing);
        // A store that succeeded but then finds the service gone or the state changed counts as a
        // failure and is undone below.
        requireAlive(alive);
        validate(request.id, initial, currentState);
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (!storeFailure)
        co_return;
    // Whatever this enrolment wrote goes again; a failing removal is not what the user needs to hear.
    request.ticket->cancel();
    QCoro::Task<> removing = keychain->remove(initial.identity, request.id);
    try {
        co_await std::move(removing);
    } catch (...) {
    }
    // Errors of the removal are swallowed; the original store failure is what reaches the caller.
    std::rethrow_exception(storeFailure);
}

void VaultBiometricUnlock::prepareEnrollment(const Request& request, const VaultBiometricState& initial,
                                             const CurrentState& currentState, const KeyProvider& keyProvider) const {
    // No key, a key of the wrong length, or a key whose derived vault ID differs from the state's
    // all throw invalidCredential.
    std::optional<QByteArray> provided = keyProvider();
    if (!provided)
        throw VaultBiometricError::invalidCredential();
    const SecureBytes key(std::move(*provided));
    if (key.size() != SymmetricKey::byteCount)
        throw VaultBiometricError::invalidCredential();
    if (!initial.identity.vaultID || *initial.identity.vaultID != vaultID(key.bytes()))
        throw VaultBiometricError::invalidCredential();
    // The last check before the credential leaves this method, right before the deposit.
    validate(request.id, initial, currentState);
    // The credential carries the state's vault ID and key envelope fingerprint, which unlockSteps
    // later compares.
    request.ticket->deposit(
        VaultBiometricCredential(key.bytes(), *initial.identity.vaultID, initial.identity.keyEnvelopeFingerprint));
}

// --- Unlock ---

QCoro::Task<QByteArray> VaultBiometricUnlock::unlock(CurrentState currentState) {
    // Unlike enroll, no master-password session is required here.
    const VaultBiometricState initial = currentState();
    const Alive alive = weak_from_this();
    QCoro::Task<Request> beginning = begin(initial, alive);
    const Request request = co_await std::move(beginning);
    QCoro::Task<QByteArray> steps = unlockSteps(request, initial, std::move(currentState), alive);
    std::exception_ptr failure;
    QByteArray key;
    try {
        key = co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    finish(request, alive);
    if (failure)
        std::rethrow_exception(failure);
    co_return key;
}

QCoro::Task<QByteArray> VaultBiometricUnlock::unlockSteps(Request request, VaultBiometricState initial,
                                                          CurrentState currentState, Alive alive) {
    QCoro::Task<> prompting = prompt(request, initial, currentState, unlockReason, alive);
    co_await std::move(prompting);
    // retrieve fills the ticket; the credential is taken from it only after the liveness and state
    // checks pass.
    QCoro::Task<> reading = keychain_->retrieve(initial.identity, request.authentication, request.ticket);
    co_await std::move(reading);
    requireAlive(alive);
    validate(request.id, initial, currentState);

    // With no vault ID in the state, the stored vault ID only has to match the one derived from
    // its own key.
    const VaultBiometricCredential credential = request.ticket->takeCredential();
    // The key must be the one of this vault and key envelope.
    const bool fits = credential.key.size() == SymmetricKey::byteCount &&
                      credential.keyEnvelopeFingerprint == initial.identity.keyEnvelopeFingerprint &&
                      vaultID(credential.key) == credential.vaultID &&
                      (!initial.identity.vaultID || *initial.identity.vaultID == credential.vaultID);
    if (!fits)
        throw VaultBiometricError::invalidCredential();
    co_return credential.key;
}

// --- Removal and presence ---

QCoro::Task<> VaultBiometricUnlock::disable(VaultBiometricIdentity identity) {
    // Any running request is cancelled first, even when removal is then refused for lack of
    // signing.
    cancel();
    if (!signingCapability_())
        throw VaultBiometricError::signingUnavailable();
    QCoro::Task<> removing = keychain_->remove(std::move(identity), std::nullopt);
    co_await std::move(removing);
}

// Never throws for a failing state read: any read that throws, here or after the check, reports
// stateChanged.
QCoro::Task<VaultBiometricPresence> VaultBiometricUnlock::enrollmentPresence(CurrentState currentState) {
    if (!signingCapability_())
        co_return VaultBiometricPresence(Case::signingUnavailable);
    std::optional<VaultBiometricState> initial;
    try {
        initial = currentState();
    } catch (...) {
        co_return VaultBiometricPresence(Case::stateChanged);
    }
    // A fingerprint that is not 32 bytes long is reported as stateChanged without asking the
    // keychain.
    if (initial->identity.keyEnvelopeFingerprint.size() != 32)
        co_return VaultBiometricPresence(Case::stateChanged);

    // Kept for any failure that reaches no branch below.
    VaultBiometricPresence presence(Case::unavailable);
    QCoro::Task<bool> checking = keychain_->hasEnrollment(initial->identity);
    try {
        presence = VaultBiometricPresence((co_await std::move(checking)) ? Case::present : Case::missing);
    } catch (const VaultBiometricError& error) {
        presence = presenceOf(error);
    } catch (...) {
        presence = VaultBiometricPresence(Case::unavailable);
    }
    try {
        // A state that differs after the check, or cannot be read, overrides any result, so a
        // presence always belongs to the state it was checked under.
        if (currentState() != *initial)
            co_return VaultBiometricPresence(Case::stateChanged);
    } catch (...) {
        co_return VaultBiometricPresence(Case::stateChanged);
    }
    co_return presence;
}

// True only for present. Every other case, including requiresAuthentication and stateChanged, is
// false.
QCoro::Task<bool> VaultBiometricUnlock::hasEnrollment(CurrentState currentState) {
    QCoro::Task<VaultBiometricPresence> checking = enrollmentPresence(std::move(currentState));
    co_return (co_await std::move(checking)).value() == Case::present;
}

} // namespace hortel
