/*
 * Tests both schedulers. On SystemVaultScheduler, posted calls run later and in order, and calls
 * that were cancelled or whose context QObject was destroyed never run. Its delayed calls wait at
 * least their delay. ManualScheduler runs posted calls only on runPosted or advance. It runs due
 * delayed calls in time order with the clock at each due time, including calls that calls schedule
 * during the same advance. A VaultScheduledCall handle stays pending until its call ran, was
 * cancelled or lost its context.
 */
#include "scheduling/SystemVaultScheduler.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace hortel {
namespace {

// Upper bound in milliseconds for waiting on the event loop.
constexpr int schedulerBoundMs = 10000;

TEST(SystemVaultScheduler, PostedCallsRunLaterInOrderUnlessCancelled) {
    SystemVaultScheduler scheduler;
    QObject context;
    std::vector<int> ran;
    VaultScheduledCall first = scheduler.post(&context, [&] { ran.push_back(1); });
    VaultScheduledCall cancelled = scheduler.post(&context, [&] { ran.push_back(2); });
    scheduler.post(&context, [&] { ran.push_back(3); });
    // Cancelled after posting but before the loop ran, so only calls 1 and 3 may run.
    cancelled.cancel();

    EXPECT_TRUE(ran.empty()) << "never inline";
    EXPECT_TRUE(first.isPending());
    // The wait stops at two calls because the cancelled one never adds a third.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, schedulerBoundMs));
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_FALSE(first.isPending());
    EXPECT_FALSE(cancelled.isPending());
}

TEST(SystemVaultScheduler, CallsOfADestroyedContextNeverRun) {
    SystemVaultScheduler scheduler;
    QObject survivor;
    auto doomed = std::make_unique<QObject>();
    bool doomedRan = false;
    bool survivorRan = false;
    VaultScheduledCall posted = scheduler.post(doomed.get(), [&] { doomedRan = true; });
    // Delays are in seconds, so this is 10 ms.
    VaultScheduledCall delayed = scheduler.after(0.01, doomed.get(), [&] { doomedRan = true; });
    // The survivor's call is due later than the doomed delayed one, so once it ran the doomed
    // call's time has passed too.
    scheduler.after(0.02, &survivor, [&] { survivorRan = true; });
    // Destroying the context drops both its posted and its delayed call, so neither handle stays
    // pending.
    doomed.reset();

    ASSERT_TRUE(QTest::qWaitFor([&] { return survivorRan; }, schedulerBoundMs));
    EXPECT_FALSE(doomedRan);
    EXPECT_FALSE(posted.isPending());
    EXPECT_FALSE(delayed.isPending());
}

TEST(SystemVaultScheduler, DelayedCallsWaitAtLeastTheirDelay) {
    SystemVaultScheduler scheduler;
    QObject context;
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 ranAfter = -1;
    scheduler.after(0.05, &context, [&] { ranAfter = elapsed.elapsed(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranAfter >= 0; }, schedulerBoundMs));
    // 0.05 seconds is 50 ms, so the measured wait must be at least 50.
    EXPECT_GE(ranAfter, 50);
}

class ManualSchedulerTest : public ::testing::Test {
protected:
    // Records each call's label with the clock at the moment it ran.
    VaultScheduler::Call record(const char* label) {
        // at is the manual clock's reading when the call ran, minus the fixture's start.
        return [this, label] { ran.push_back({label, clock.monotonicNow() - start}); };
    }

    struct Ran {
        std::string label;
        double at;
        bool operator==(const Ran&) const = default;
    };

    ManualClock clock;
    ManualScheduler scheduler{clock};
    QObject context;
    // Declared after clock, so it reads a clock that is already constructed.
    const double start = clock.monotonicNow();
    std::vector<Ran> ran;
};

TEST_F(ManualSchedulerTest, AdvanceRunsDueCallsInTimeOrderAtTheirDueTime) {
    scheduler.after(30, &context, record("thirty"));
    scheduler.after(10, &context, record("ten"));
    scheduler.after(10, &context, record("ten again"));
    scheduler.after(40, &context, record("forty"));
    scheduler.post(&context, record("posted"));

    // Advancing 29.5 runs the posted call at 0, then both ten-second calls in posting order;
    // "thirty" is not yet due, so three calls ran.
    EXPECT_EQ(scheduler.advance(29.5), 3);
    EXPECT_EQ(ran, (std::vector<Ran>{{"posted", 0}, {"ten", 10}, {"ten again", 10}}));
    // The clock ends at the full advance even though the last call ran at 10.
    EXPECT_EQ(clock.monotonicNow() - start, 29.5);

    ran.clear();
    // Another 0.5 reaches exactly 30, and a call due at the target time runs; "forty" alone stays
    // pending.
    EXPECT_EQ(scheduler.advance(0.5), 1);
    EXPECT_EQ(ran, (std::vector<Ran>{{"thirty", 30}}));
    EXPECT_EQ(scheduler.pendingCount(), 1);
}

TEST_F(ManualSchedulerTest, CallsScheduledByCallsRunWhenTheyFallDueWithinTheSameAdvance) {
    scheduler.after(5, &context, [this] {
        ran.push_back({"five", clock.monotonicNow() - start});
        // Scheduled at 5: the posted call runs at 5, and after(5) falls due at 10, both within the
        // 20-second advance; "late" is due at 105 and does not run.
        scheduler.post(&context, record("posted at five"));
        scheduler.after(5, &context, record("ten"));
        scheduler.after(100, &context, record("late"));
    });
    scheduler.advance(20);
    EXPECT_EQ(ran, (std::vector<Ran>{{"five", 5}, {"posted at five", 5}, {"ten", 10}}));
    // The clock ends at the full advance of 20 once the due calls ran.
    EXPECT_EQ(clock.monotonicNow() - start, 20);
}

TEST_F(ManualSchedulerTest, PostedCallsWaitForRunPostedAndSkipCancelledOrOrphanedOnes) {
    auto doomed = std::make_unique<QObject>();
    scheduler.post(&context, record("kept"));
    scheduler.post(doomed.get(), record("orphaned"));
    scheduler.after(1, doomed.get(), record("orphaned later"));
    VaultScheduledCall cancelled = scheduler.post(&context, record("cancelled"));
    cancelled.cancel();
    doomed.reset();

    EXPECT_TRUE(ran.empty()) << "never inline";
    // Only "kept" counts as pending; the cancelled and orphaned calls are not counted.
    EXPECT_EQ(scheduler.pendingCount(), 1);
    EXPECT_EQ(scheduler.runPosted(), 1);
    // Passing the orphaned delayed call's due time runs nothing, because its context is gone.
    EXPECT_EQ(scheduler.advance(5), 0);
    EXPECT_EQ(ran, (std::vector<Ran>{{"kept", 0}}));
}

TEST_F(ManualSchedulerTest, ACallDueWhileTheClockMovedAloneRunsAtTheNextAdvance) {
    scheduler.after(30, &context, record("clear"));
    // Moving the clock directly runs nothing, even though the call is already 15 seconds overdue.
    clock.advance(45);
    EXPECT_TRUE(ran.empty());
    scheduler.advance(0);
    // An overdue call reports the clock at the moment it ran, 45, not its due time 30.
    EXPECT_EQ(ran, (std::vector<Ran>{{"clear", 45}}));
}

} // namespace
} // namespace hortel
