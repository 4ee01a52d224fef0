/*
 * Checks that SystemVaultClock's monotonic reading is CLOCK_BOOTTIME in seconds and that its wall
 * time is UTC close to now. Also checks that ManualClock moves monotonic and wall time by the same
 * amount and refuses to move back.
 */
#include "scheduling/SystemVaultClock.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

namespace hortel {
namespace {

// Returns a POSIX clock reading in seconds, with the nanoseconds divided by 1e9 as the fraction.
double secondsOf(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST(SystemVaultClock, CountsSecondsSinceBootIncludingSuspendAndGivesUtcWallTime) {
    const SystemVaultClock clock;
    // Bracketing the call between two boot-time readings shows it reads that clock.
    const double before = secondsOf(CLOCK_BOOTTIME);
    const double uptime = clock.monotonicNow();
    const double after = secondsOf(CLOCK_BOOTTIME);
    EXPECT_LE(before, uptime);
    EXPECT_LE(uptime, after);
    // Boot time never runs behind the clock that stops while suspended.
    EXPECT_GE(uptime, secondsOf(CLOCK_MONOTONIC) - 1.0);

    const QDateTime now = clock.now();
    EXPECT_EQ(now.timeSpec(), Qt::UTC);
    // Up to five seconds of difference from Qt's current UTC time is allowed.
    EXPECT_LE(std::abs(now.secsTo(QDateTime::currentDateTimeUtc())), 5);
}

TEST(ManualClock, MovesBothClocksTogetherAndNeverBack) {
    ManualClock clock;
    const double start = clock.monotonicNow();
    const QDateTime wall = clock.now();
    clock.advance(90.5);
    // 90.5 seconds on the monotonic reading appear as 90500 ms on the wall clock.
    EXPECT_EQ(clock.monotonicNow(), start + 90.5);
    EXPECT_EQ(wall.msecsTo(clock.now()), 90500);
    // start now lies 90.5 seconds behind the clock, so advanceTo throws.
    EXPECT_THROW(clock.advanceTo(start), std::logic_error);
}

} // namespace
} // namespace hortel
