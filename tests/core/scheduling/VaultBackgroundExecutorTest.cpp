/*
 * Tests the background executors. SystemVaultBackgroundExecutor runs work on another thread and
 * resumes the awaiter on the GUI thread through the event loop; errors keep their type, and
 * move-only and void results come back. InlineBackgroundExecutor finishes before run returns.
 * GatedBackgroundExecutor holds work until released and resumes each awaiter inside the release
 * call. It frees a work's captures as soon as it ran and ends dropped or still-held work with
 * HortelError::sessionChanged. observe wraps each returned task in a TaskOutcome whose done,
 * value, error and finishedOn the checks read.
 */
#include "foundation/SecureBytes.h"
#include "foundation/SymmetricKey.h"
#include "model/HortelError.h"
#include "scheduling/SystemVaultBackgroundExecutor.h"
#include "support/GatedBackgroundExecutor.h"
#include "support/InlineBackgroundExecutor.h"
#include "support/TaskOutcome.h"
#include "sync-model/VaultSyncError.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <utility>

namespace hortel {
namespace {

// Upper bound in milliseconds for spinning the event loop while waiting.
constexpr int kBoundMs = 10000;

TEST(SystemVaultBackgroundExecutor, WorkRunsOffTheGuiThreadAndTheAwaiterResumesOnIt) {
    SystemVaultBackgroundExecutor executor;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    QThread* worker = nullptr;

    // worker is written on the worker thread and read only after done, which is set only after the
    // hand-over back to this thread.
    auto outcome = observe(executor.run([opened, &worker] {
        opened.wait();
        worker = QThread::currentThread();
        return 42;
    }));
    // The work is held, so the awaiter has truly suspended and must come back through the event loop.
    EXPECT_FALSE(outcome->done);
    // The gate opens only after done was checked false, so the work cannot have finished before
    // the awaiter suspended.
    gate.set_value();

    // qWaitFor spins the event loop, which is where the awaiter resumes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, kBoundMs));
    EXPECT_EQ(outcome->value, 42);
    EXPECT_NE(worker, qApp->thread());
    EXPECT_EQ(outcome->finishedOn, qApp->thread());
}

TEST(SystemVaultBackgroundExecutor, ErrorsKeepTheirTypeAndMoveOnlyValuesCrossThreads) {
    SystemVaultBackgroundExecutor executor;

    // The trailing int return type gives the throwing work a result type, so the error must come
    // back as a VaultSyncError.
    auto failed = observe(executor.run([]() -> int { throw VaultSyncError::limit(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed->done; }, kBoundMs));
    // The SecureBytes is moved into the capture, which makes the work move-only; the result, a
    // SymmetricKey, crosses back as well.
    SecureBytes secret(QByteArray(32, '\x07'));
    auto key =
        observe(executor.run([secret = std::move(secret)] { return SymmetricKey::fromBytes(secret.bytes()).value(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return key->done; }, kBoundMs));
    // Work returning void still yields an outcome whose value is present and whose error is empty.
    auto nothing = observe(executor.run([] {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nothing->done; }, kBoundMs));

    EXPECT_EQ(errorOf<VaultSyncError>(*failed), VaultSyncError::limit());
    ASSERT_TRUE(key->value.has_value());
    EXPECT_EQ(key->value->rawBytes(), QByteArray(32, '\x07'));
    EXPECT_TRUE(nothing->value.has_value());
    EXPECT_FALSE(nothing->error);
}

TEST(InlineBackgroundExecutor, FinishesBeforeRunReturnsWithoutTheEventLoop) {
    InlineBackgroundExecutor executor;
    auto outcome = observe(executor.run([] { return QStringLiteral("done"); }));
    // done is already true with no event loop spun, and calls() counts the one run.
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(outcome->value, QStringLiteral("done"));
    EXPECT_EQ(executor.calls(), 1);
}

// Counts live holders, so a test sees when the work and what it holds are released.
struct Tracked {
    // Only the holder that still has the pointer decrements, so moving the capture around keeps
    // live at one.
    explicit Tracked(int* live) : live(live) { ++*live; }
    // The moved-from holder keeps nullptr, so its destructor skips the decrement.
    Tracked(Tracked&& other) noexcept : live(std::exchange(other.live, nullptr)) {}
    Tracked(const Tracked&) = delete;
    ~Tracked() {
        if (live)
            --*live;
    }
    int* live;
};

class GatedBackgroundExecutorTest : public ::testing::Test {
protected:
    GatedBackgroundExecutor executor;
};

TEST_F(GatedBackgroundExecutorTest, HoldsWorkUntilReleasedAndResumesTheAwaiterInsideRelease) {
    int runs = 0;
    int live = 0;
    // The temporary Tracked is moved into the capture, so live counts one holder however often the
    // work is moved.
    auto first = observe(executor.run([&runs, tracked = Tracked(&live)] { return ++runs; }));
    auto second = observe(executor.run([&runs] { return ++runs; }));

    EXPECT_EQ(executor.calls(), 2);
    // Both works are held and neither has run, so runs stays 0.
    EXPECT_EQ(executor.heldCount(), 2);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(first->done);
    EXPECT_EQ(live, 1);

    // releaseNext runs the oldest held work and resumes its awaiter before returning; true means
    // there was something to release.
    ASSERT_TRUE(executor.releaseNext());
    EXPECT_TRUE(first->done);
    EXPECT_EQ(first->value, 1);
    EXPECT_EQ(live, 0) << "the work and its captures are released once it ran";
    EXPECT_FALSE(second->done);

    // releaseAll runs what is left, here the second work, so runs reaches 2.
    executor.releaseAll();
    EXPECT_EQ(second->value, 2);
    // With nothing held, releaseNext reports false.
    EXPECT_FALSE(executor.releaseNext());
}

TEST_F(GatedBackgroundExecutorTest, DroppedWorkNeverRunsAndReportsTheSessionChange) {
    bool ran = false;
    auto outcome = observe(executor.run([&ran] { ran = true; }));
    // dropAll discards held work without running it, and its awaiter still completes with an
    // error.
    executor.dropAll();
    EXPECT_TRUE(outcome->done);
    EXPECT_FALSE(ran);
    EXPECT_EQ(errorOf<HortelError>(*outcome), HortelError::sessionChanged());
}

TEST(GatedBackgroundExecutor, DestroyingItEndsWorkStillHeld) {
    std::shared_ptr<TaskOutcome<int>> outcome;
    {
        GatedBackgroundExecutor executor;
        // The executor leaves scope with the work still held, and its destructor completes that
        // awaiter with sessionChanged.
        outcome = observe(executor.run([] { return 1; }));
    }
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(errorOf<HortelError>(*outcome), HortelError::sessionChanged());
}

} // namespace
} // namespace hortel
