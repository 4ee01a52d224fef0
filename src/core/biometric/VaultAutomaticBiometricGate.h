#pragma once

#include <QUuid>

#include <optional>

namespace hortel {

// Decides when the automatic Touch ID prompt may start: at most once per foreground period, never between a
// system sleep or screen lock and the next unlock of the user's session, and a prompt that briefly takes the
// application out of the foreground does not end its period. A plain value: no clock, no side effects.
class VaultAutomaticBiometricGate {
public:
    VaultAutomaticBiometricGate() : epoch_(QUuid::createUuid()) {}
    VaultAutomaticBiometricGate(QUuid epoch, bool isForeground, bool attempted, bool promptActive,
                                bool awaitingPromptReturn, bool awaitingSystemUnlock)
        : epoch_(epoch), isForeground_(isForeground), attempted_(attempted), promptActive_(promptActive),
          awaitingPromptReturn_(awaitingPromptReturn), awaitingSystemUnlock_(awaitingSystemUnlock) {}

    void foreground();
    void background();
    // The epoch of the one attempt of this period, or nothing when no automatic prompt may start.
    std::optional<QUuid> claim();
    void systemLocked();
    void systemUnlocked() { awaitingSystemUnlock_ = false; }
    void promptBegan() { promptActive_ = true; }
    void promptEnded() { promptActive_ = false; }
    void suppress() { attempted_ = true; }

    bool permitsPromptCompletion() const { return isForeground_ || awaitingPromptReturn_; }

    const QUuid& epoch() const { return epoch_; }
    bool isForeground() const { return isForeground_; }
    bool attempted() const { return attempted_; }
    bool promptActive() const { return promptActive_; }
    bool awaitingPromptReturn() const { return awaitingPromptReturn_; }
    bool awaitingSystemUnlock() const { return awaitingSystemUnlock_; }

    friend bool operator==(const VaultAutomaticBiometricGate&, const VaultAutomaticBiometricGate&) = default;

private:
    QUuid epoch_;
    bool isForeground_ = false;
    bool attempted_ = false;
    bool promptActive_ = false;
    bool awaitingPromptReturn_ = false;
    bool awaitingSystemUnlock_ = false;
};

} // namespace hortel
