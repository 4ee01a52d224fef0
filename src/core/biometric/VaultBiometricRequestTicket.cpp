/*
 * Guards a single credential slot with one mutex. deposit fills the slot, and takeCredential moves
 * the credential out and leaves the slot empty. cancel clears the slot and makes both calls throw
 * from then on. A second take without a new deposit throws invalidCredential.
 */
#include "biometric/VaultBiometricRequestTicket.h"

#include "biometric/VaultBiometricError.h"

namespace hortel {

bool VaultBiometricRequestTicket::isCancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

bool VaultBiometricRequestTicket::hasCredential() const {
    const std::lock_guard lock(mutex_);
    return credential_.has_value();
}

void VaultBiometricRequestTicket::deposit(VaultBiometricCredential credential) {
    const std::lock_guard lock(mutex_);
    if (cancelled_)
        throw VaultBiometricError::cancelled();
    credential_ = std::move(credential);
}

VaultBiometricCredential VaultBiometricRequestTicket::takeCredential() {
    const std::lock_guard lock(mutex_);
    if (cancelled_)
        throw VaultBiometricError::cancelled();
    if (!credential_)
        throw VaultBiometricError::invalidCredential();
    // Resetting after the move makes the slot report empty instead of holding a moved-from
    // credential.
    VaultBiometricCredential taken = std::move(*credential_);
    credential_.reset();
    return taken;
}

void VaultBiometricRequestTicket::cancel() {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    credential_.reset();
}

} // namespace hortel
