#include "store/VaultStore.h"

namespace hortel {

void VaultStore::updateMasterPasswordDraft(bool typing) {
    hasMasterPasswordDraft_ = typing;
    if (typing && (automaticBiometricTask_ || automaticBiometricAuthentication_))
        cancelAuthentication();
}

void VaultStore::automaticBiometricViewAppeared(bool isForeground) {
    if (isForeground)
        automaticBiometricGate_.foreground();
    requestAutomaticBiometricUnlock();
}

bool VaultStore::canUseBiometrics() const {
    return biometricUnlock_ && biometricCapability_.canAttemptNow();
}

std::optional<QString> VaultStore::biometricAvailabilityMessage() const {
    if (!biometricUnlock_)
        return std::nullopt;
    if (biometricCapability_.canAttemptNow())
        return biometricStatus_;
    return biometricCapability_.unavailableReason->message();
}

} // namespace hortel
