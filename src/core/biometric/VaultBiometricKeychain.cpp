/*
 * Supplies the default presence check, which reports no enrolment for any identity.
 */
#include "biometric/VaultBiometricKeychain.h"

namespace hortel {

QCoro::Task<bool> VaultBiometricKeychain::hasEnrollment(VaultBiometricIdentity) {
    co_return false;
}

} // namespace hortel
