#pragma once

#include "biometric/VaultBiometricError.h"

#include <optional>

namespace hortel {

// Whether a Touch ID unlock can be attempted now, or why not.
struct VaultBiometricCapability {
    // Absent: an attempt can be made.
    std::optional<VaultBiometricError> unavailableReason;

    static VaultBiometricCapability canAttempt() { return {}; }
    static VaultBiometricCapability unavailable(VaultBiometricError reason) { return {std::move(reason)}; }

    bool canAttemptNow() const { return !unavailableReason.has_value(); }

    friend bool operator==(const VaultBiometricCapability&, const VaultBiometricCapability&) = default;
};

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
