/*
 * Drives CloudKitAccountEpoch through binding, pausing and account changes, checking which epochs
 * and bindings it accepts. A generation read by probeEpoch() goes up on changed(), on pause() and
 * on binding a different account. check(n) and checkProbe(n) reject an older n, and
 * authorizedEpoch() succeeds only while bound, unpaused, to the same binding.
 */
#include "cloudkit/CloudKitAccountEpoch.h"
#include "cloudkit/CloudKitCipherError.h"

#include <gtest/gtest.h>

#include <functional>

namespace hortel {
namespace {

const QByteArray bindingA(64, 'a');
const QByteArray bindingB(64, 'b');

// The error a call fails with, or nothing.
std::optional<CloudKitCipherError> failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CloudKitCipherError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(CloudKitAccountEpoch, FreshEpochLetsNoOperationStartButPassesItsChecks) {
    CloudKitAccountEpoch epoch;
    // Nothing is bound yet, so starting an operation fails, yet generation 0 is current and
    // check(0) passes.
    EXPECT_EQ(failureOf([&] { epoch.authorizedEpoch(bindingA); }), CloudKitCipherError::accountChanged());
    EXPECT_EQ(failureOf([&] { epoch.check(0); }), std::nullopt);
}

TEST(CloudKitAccountEpoch, BoundEpochAuthorisesOnlyItsBinding) {
    CloudKitAccountEpoch epoch;
    epoch.bind(bindingA, 0);
    // Binding the same account at the same epoch a second time is accepted.
    epoch.bind(bindingA, 0);
    EXPECT_EQ(epoch.authorizedEpoch(bindingA), 0);
    EXPECT_EQ(epoch.probeEpoch(), 0);
    EXPECT_EQ(failureOf([&] { epoch.authorizedEpoch(bindingB); }), CloudKitCipherError::accountChanged());
}

TEST(CloudKitAccountEpoch, AnotherBindingPausesAndMovesTheGeneration) {
    CloudKitAccountEpoch epoch;
    epoch.bind(bindingA, 0);
    // The conflicting bind throws, advances the generation to 1 and pauses; check(0) is then
    // stale, while check(1) is current but paused, hence unavailable.
    EXPECT_EQ(failureOf([&] { epoch.bind(bindingB, 0); }), CloudKitCipherError::accountChanged());
    EXPECT_EQ(epoch.probeEpoch(), 1);
    EXPECT_EQ(failureOf([&] { epoch.check(0); }), CloudKitCipherError::accountChanged());
    EXPECT_EQ(failureOf([&] { epoch.check(1); }), CloudKitCipherError::accountUnavailable());
    // Paused, an operation cannot start: that reads as a changed account, not an unavailable one.
    EXPECT_EQ(failureOf([&] { epoch.authorizedEpoch(bindingA); }), CloudKitCipherError::accountChanged());
}

TEST(CloudKitAccountEpoch, ChangeInvalidatesEveryEarlierEpoch) {
    CloudKitAccountEpoch epoch;
    epoch.changed();
    epoch.changed();
    epoch.changed();
    const qint64 probe = epoch.probeEpoch();
    // Three changes from 0 give generation 3; the fourth makes 3 stale for checkProbe, bind and
    // authorizedEpoch alike.
    EXPECT_EQ(probe, 3);
    epoch.changed();
    EXPECT_EQ(failureOf([&] { epoch.checkProbe(probe); }), CloudKitCipherError::accountChanged());
    EXPECT_EQ(failureOf([&] { epoch.bind(bindingA, probe); }), CloudKitCipherError::accountChanged());
    EXPECT_EQ(failureOf([&] { epoch.authorizedEpoch(bindingA); }), CloudKitCipherError::accountChanged());
    EXPECT_EQ(epoch.probeEpoch(), 4);
    epoch.bind(bindingA, 4);
    EXPECT_EQ(epoch.authorizedEpoch(bindingA), 4);
}

TEST(CloudKitAccountEpoch, ProbeAfterPauseBindsAgain) {
    CloudKitAccountEpoch epoch;
    epoch.bind(bindingA, 0);
    epoch.pause();
    // pause() moves the generation to 1, and binding again at that generation resumes operations.
    EXPECT_EQ(failureOf([&] { epoch.authorizedEpoch(bindingA); }), CloudKitCipherError::accountChanged());
    EXPECT_EQ(failureOf([&] { epoch.check(1); }), CloudKitCipherError::accountUnavailable());
    epoch.bind(bindingA, 1);
    EXPECT_EQ(epoch.authorizedEpoch(bindingA), 1);
    EXPECT_EQ(failureOf([&] { epoch.check(1); }), std::nullopt);
}

} // namespace
} // namespace hortel
