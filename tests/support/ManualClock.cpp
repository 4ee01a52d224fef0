/*
 * Test clock moved by hand: each step shifts the monotonic seconds and the UTC wall time by the
 * same amount, rounded to milliseconds.
 */
#include "support/ManualClock.h"

#include <cmath>
#include <stdexcept>

namespace hortel {

ManualClock::ManualClock() : wall_(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC) {}

void ManualClock::advance(double seconds) {
    advanceTo(monotonic_ + seconds);
}

void ManualClock::advanceTo(double monotonic) {
    // Written as a negation so that a NaN target, which compares false with everything, also
    // throws.
    if (!(monotonic >= monotonic_))
        throw std::logic_error("a monotonic clock never goes back");
    wall_ = wall_.addMSecs(std::llround((monotonic - monotonic_) * 1000.0));
    monotonic_ = monotonic;
}

} // namespace hortel
