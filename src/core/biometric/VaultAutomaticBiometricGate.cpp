/*
 * Tracks foreground periods and system locks. A new random epoch marks each period, and claim
 * hands out that epoch once per period.
 */
#include "biometric/VaultAutomaticBiometricGate.h"

namespace hortel {

void VaultAutomaticBiometricGate::foreground() {
    // Repeated foreground calls keep the period's epoch and attempt flag. After a lock, the next
    // foreground call after unlocking starts a new period.
    if (awaitingSystemUnlock_ || isForeground_)
        return;
    isForeground_ = true;
    epoch_ = QUuid::createUuid();
    attempted_ = false;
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
    awaitingSystemUnlock_ = true;
}

} // namespace hortel
