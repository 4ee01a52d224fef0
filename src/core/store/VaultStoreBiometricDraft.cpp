/*
 * Keeps biometric availability and prompt text current and reacts to the views. Capability answers
 * arrive asynchronously and apply only while the same service is installed. Typing a master
 * password cancels only an automatic attempt, and a view appearing in front reopens the gate
 * before asking for an automatic unlock. Availability is derived from the service and the stored
 * capability.
 */
#include "store/VaultStore.h"

#include "scheduling/OwnedTask.h"

#include <QPointer>

namespace hortel {

void VaultStore::refreshBiometricCapability() {
    // fprintd answers over the bus, so the answer arrives later; the initial value stands until then.
    startOwnedTask(*scheduler_, this, [service = biometricUnlock_](QPointer<VaultStore> store) -> QCoro::Task<> {
        QCoro::Task<VaultBiometricCapability> asking = service->capability();
        const VaultBiometricCapability capability = co_await std::move(asking);
        // An answer from a service that has since been replaced is dropped.
        if (store && store->biometricUnlock_ == service)
            store->setBiometricCapability(capability);
    });
}

void VaultStore::showBiometricPrompts() {
    // fprintd shows nothing, so the views show the reason and what to do.
    const QString touchText = QStringLiteral("Bitte einen eingerichteten Finger auf den Fingerabdruckleser legen.");
    // A reason shows as that reason, a newline and the touch instruction; no reason clears the
    // prompt.
    biometricUnlock_->setPromptObserver([store = QPointer(this), touchText](const std::optional<QString>& reason) {
        if (store)
            store->setBiometricPrompt(reason ? std::optional(*reason + u'\n' + touchText) : std::nullopt);
    });
}

void VaultStore::updateMasterPasswordDraft(bool typing) {
    hasMasterPasswordDraft_ = typing;
    // A prompt the user started by hand continues while they type.
    if (typing && (automaticBiometricTask_ || automaticBiometricAuthentication_))
        cancelAuthentication();
}

void VaultStore::automaticBiometricViewAppeared(bool isForeground) {
    // Whether an attempt follows is up to the gate's claim in requestAutomaticBiometricUnlock.
    if (isForeground)
        automaticBiometricGate_.foreground();
    requestAutomaticBiometricUnlock();
}

bool VaultStore::canUseBiometrics() const {
    return biometricUnlock_ && biometricCapability_.canAttemptNow();
}

// Returns nothing without a service, the current status when an attempt is possible, and otherwise
// the unavailable reason's message.
std::optional<QString> VaultStore::biometricAvailabilityMessage() const {
    if (!biometricUnlock_)
        return std::nullopt;
    if (biometricCapability_.canAttemptNow())
        return biometricStatus_;
    // Relies on unavailableReason being set whenever canAttemptNow is false.
    return biometricCapability_.unavailableReason->message();
}

} // namespace hortel
