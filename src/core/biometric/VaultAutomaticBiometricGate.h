#pragma once

#include <QUuid>

#include <optional>

namespace hortel {

// Decides when the automatic Touch ID prompt may start: at most once per foreground period, and never between a
// system sleep or screen lock and the next unlock of the user's session. The prompt lives in the program's own
// window, so leaving the foreground ends the period also while a prompt runs (the store ends the prompt then),
// and a prompt's result counts only in front. A plain value: no clock, no side effects.
class VaultAutomaticBiometricGate {
public:
    VaultAutomaticBiometricGate() : epoch_(QUuid::createUuid()) {}
    VaultAutomaticBiometricGate(QUuid epoch, bool isForeground, bool attempted, bool promptActive,
                                bool awaitingSystemUnlock)
        : epoch_(epoch), isForeground_(isForeground), attempted_(attempted), promptActive_(promptActive),
          awaitingSystemUnlock_(awaitingSystemUnlock) {}

    void foreground();
    void background() { isForeground_ = false; }
    // The epoch of the one attempt of this period, or nothing when no automatic prompt may start.
    std::optional<QUuid> claim();
    void systemLocked();
    void systemUnlocked() { awaitingSystemUnlock_ = false; }
    void promptBegan() { promptActive_ = true; }
    void promptEnded() { promptActive_ = false; }
    void suppress() { attempted_ = true; }

    bool permitsPromptCompletion() const { return isForeground_; }

    const QUuid& epoch() const { return epoch_; }
    bool isForeground() const { return isForeground_; }
    bool attempted() const { return attempted_; }
    bool promptActive() const { return promptActive_; }
    bool awaitingSystemUnlock() const { return awaitingSystemUnlock_; }

    friend bool operator==(const VaultAutomaticBiometricGate&, const VaultAutomaticBiometricGate&) = default;

private:
    QUuid epoch_;
    bool isForeground_ = false;
    bool attempted_ = false;
    bool promptActive_ = false;
    bool awaitingSystemUnlock_ = false;
};

} // namespace hortel
