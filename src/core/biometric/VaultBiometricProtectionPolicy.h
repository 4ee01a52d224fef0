#pragma once

namespace hortel {

// The protection the Touch ID item must have. The item store accepts only `required()` and fixes the item's
// protection itself; it does not derive it field by field from a policy.
struct VaultBiometricProtectionPolicy {
    bool dataProtectionKeychain = false;
    bool synchronizable = false;
    // Only the set of fingers enrolled when the item was written opens it.
    bool biometryCurrentSet = false;
    bool whenUnlockedThisDeviceOnly = false;

    static const VaultBiometricProtectionPolicy& required() {
        static const VaultBiometricProtectionPolicy policy{true, false, true, true};
        return policy;
    }

    friend bool operator==(const VaultBiometricProtectionPolicy&, const VaultBiometricProtectionPolicy&) = default;
};

} // namespace hortel
