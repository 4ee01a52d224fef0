// Setting up and removing Touch ID unlock for the open vault.

#include "store/VaultStore.h"

#include "biometric/VaultBiometricError.h"

#include <QPointer>

namespace hortel {

namespace {

const QString enrolledText = QStringLiteral("Touch ID für diesen lokalen Hortel auf diesem Mac eingerichtet.");
const QString removedText = QStringLiteral("Lokale Touch-ID-Freigabe entfernt.");

} // namespace

// Requires an unlocked vault, no running authentication and a service. It takes a new request id
// so older tasks become stale.
VaultScheduledCall VaultStore::enrollBiometricUnlock() {
    if (!requireUnlocked() || isAuthenticating_ || !biometricUnlock_)
        return {};
    if (!canUseBiometrics()) {
        // Unlike unlock, unavailability is shown as an error message.
        setErrorMessage(biometricAvailabilityMessage());
        return {};
    }
    authenticationRequest_ = QUuid::createUuid();
    biometricVerificationRequest_ = authenticationRequest_;
    markAuthenticating();
    return startAuthenticationTask(&VaultStore::completeBiometricEnrollment);
}

// Hands the service two callbacks: a snapshot that throws unless this request is current and the
// vault is unlocked, and a key source.
QCoro::Task<> VaultStore::completeBiometricEnrollment(QUuid expectedSession, QUuid request) {
    const QPointer<VaultStore> self(this);
    const std::shared_ptr<VaultBiometricUnlock> service = biometricUnlock_;
    // Checks self for null as well, because both callbacks may run after the store is gone.
    const auto current = [self, expectedSession, request] {
        return self && self->isCurrentAuthentication(expectedSession, request);
    };
    std::exception_ptr failure;
    QCoro::Task<> enrolling = service->enroll(
        [self, current]() -> VaultBiometricState {
            if (!current() || self->state_ != State::unlocked)
                throw VaultBiometricError::stateChanged();
            return self->currentBiometricState();
        },
        [self, current]() -> std::optional<QByteArray> {
            // Declines with nothing rather than throwing once the session no longer qualifies.
            if (!self || !self->requireUnlocked() || !current() || !self->vaultKey_)
                return std::nullopt;
            return self->vaultKey_->rawBytes();
        });
    try {
        co_await std::move(enrolling);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Success is confirmed only through confirmBiometricChange, which re-checks the timeout and
    // the request.
    if (!failure) {
        confirmBiometricChange(expectedSession, request, enrolledText);
    } else if (current()) {
        const QString text = errorText(failure);
        setBiometricStatus(text);
        // A cancellation shows only as status.
        if (!VaultBiometricError::isCancellation(failure))
            setErrorMessage(text);
    }
    if (authenticationRequest_ == request)
        setIsAuthenticating(false);
}

// Shows a success text only if, after the timeout check, the request is still current and the
// vault unlocked.
void VaultStore::confirmBiometricChange(const QUuid& expectedSession, const QUuid& request, const QString& text) {
    checkSessionTimeout();
    if (isCurrentAuthentication(expectedSession, request) && state_ == State::unlocked)
        setBiometricStatus(text);
}

VaultScheduledCall VaultStore::disableBiometricUnlock() {
    if (!requireUnlocked() || isAuthenticating_ || !biometricUnlock_)
        return {};
    // Also forgets the master-password marker: setting Touch ID up again needs the password again.
    cancelAuthentication();
    markAuthenticating();
    return startAuthenticationTask(&VaultStore::completeBiometricRemoval);
}

// Removes the enrollment for the current key identity. A failed snapshot skips the service call
// and is reported as an error if the request is still current.
QCoro::Task<> VaultStore::completeBiometricRemoval(QUuid expectedSession, QUuid request) {
    const QPointer<VaultStore> self(this);
    const std::shared_ptr<VaultBiometricUnlock> service = biometricUnlock_;
    const auto current = [&] { return isCurrentAuthentication(expectedSession, request); };
    std::exception_ptr failure;
    std::optional<VaultBiometricIdentity> identity;
    try {
        identity = currentBiometricState().identity;
    } catch (...) {
        failure = std::current_exception();
    }
    // requireUnlocked is checked again, because taking the snapshot runs the timeout check.
    if (identity && requireUnlocked() && current()) {
        QCoro::Task<> removing = service->disable(*identity);
        try {
            co_await std::move(removing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (!failure)
            confirmBiometricChange(expectedSession, request, removedText);
    }
    // An error from a superseded request is not shown.
    if (failure && current())
        setErrorMessage(errorText(failure));
    if (authenticationRequest_ == request)
        setIsAuthenticating(false);
}

} // namespace hortel
