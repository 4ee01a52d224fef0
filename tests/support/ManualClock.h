#pragma once

#include "scheduling/VaultClock.h"

namespace hortel {

// A clock that moves only when the test says so. Its monotonic time starts away from zero so that code
// mixing up absolute and elapsed times shows.
class ManualClock final : public VaultClock {
public:
    ManualClock();

    double monotonicNow() const override { return monotonic_; }
    QDateTime now() const override { return wall_; }

    // Moves both clocks forward.
    void advance(double seconds);
    // Moves the monotonic clock forward to an exact value and the wall clock by the same amount.
    void advanceTo(double monotonic);
    void setWallTime(const QDateTime& wall) { wall_ = wall.toUTC(); }

private:
    double monotonic_ = 1000.0;
    QDateTime wall_;
};

} // namespace hortel
