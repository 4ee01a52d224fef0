#pragma once

#include "biometric/VaultBiometricCapability.h"

namespace hortel {

// The Touch ID service as the store's session side calls it. The unlock, enrolment and presence operations
// join this interface with the Touch ID unlock itself.
class VaultBiometricUnlock {
public:
    virtual ~VaultBiometricUnlock() = default;

    // Never fails: a service that cannot be used answers unavailable with the reason.
    virtual VaultBiometricCapability capability() = 0;
    // Ends the running request, so that a waiting prompt or Keychain call returns cancelled.
    virtual void cancel() = 0;
};

} // namespace hortel
