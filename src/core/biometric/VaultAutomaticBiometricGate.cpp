#include "biometric/VaultAutomaticBiometricGate.h"

namespace hortel {

void VaultAutomaticBiometricGate::foreground() {
    if (awaitingSystemUnlock_ || isForeground_)
        return;
    isForeground_ = true;
    if (awaitingPromptReturn_) {
        // Back from our own prompt: the same period goes on.
        awaitingPromptReturn_ = false;
        return;
    }
    epoch_ = QUuid::createUuid();
    attempted_ = false;
}

void VaultAutomaticBiometricGate::background() {
    isForeground_ = false;
    if (promptActive_)
        awaitingPromptReturn_ = true;
}

std::optional<QUuid> VaultAutomaticBiometricGate::claim() {
    if (!isForeground_ || attempted_ || promptActive_)
        return std::nullopt;
    attempted_ = true;
    return epoch_;
}

void VaultAutomaticBiometricGate::systemLocked() {
    epoch_ = QUuid::createUuid();
    isForeground_ = false;
    attempted_ = true;
    promptActive_ = false;
    awaitingPromptReturn_ = false;
    awaitingSystemUnlock_ = true;
}

} // namespace hortel
