#pragma once

#include "biometric/VaultBiometricError.h"

#include <optional>

namespace hortel {

// Whether a Touch ID request can be attempted at all, or why not.
struct VaultBiometricCapability {
    // Absent: an attempt can be made.
    std::optional<VaultBiometricError> unavailableReason;

    static VaultBiometricCapability canAttempt() { return {}; }
    static VaultBiometricCapability unavailable(VaultBiometricError reason) { return {std::move(reason)}; }

    bool canAttemptNow() const { return !unavailableReason.has_value(); }

    friend bool operator==(const VaultBiometricCapability&, const VaultBiometricCapability&) = default;
};

} // namespace hortel
