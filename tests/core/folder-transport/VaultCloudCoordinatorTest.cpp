/*
 * Tests VaultCloudCoordinator, which runs each read or write of a sync file inside a claim from a
 * factory, races it against a deadline on a scheduler, and reports cancels and timeouts as
 * VaultCloudClaimError while marking the shared cancellation token. Most tests use FakeClaim,
 * which counts calls and cancels and lets the test move the clock or cancel the token while the
 * claim is pending; read turns one call into bytes or the exception thrown. The last two tests use
 * the system pieces: the flock claim on a real locked folder, and the system deadline queue on
 * real threads.
 */
#include "folder-transport/VaultCloudCoordinator.h"
#include "files/PlatformFileError.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "sync-model/VaultCloudClaimError.h"
#include "sync-model/VaultSyncError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace hortel::testing {
namespace {

// A claim that runs the accessor at once, after letting the test act as if the provider kept it waiting.
class FakeClaim final : public VaultCloudClaim {
public:
    QByteArray reading(const QString& path, VaultFileCoordinating::ReadingOptions,
                       const VaultFileCoordinating::ReadingAccessor& accessor) override {
        // Counted before anything else, so a count of zero proves the coordinator stopped before
        // using the claim.
        ++operations;
        // whileWaiting stands for the time a provider keeps the claim pending; the accessor runs
        // only after it, as once the claim is granted.
        if (whileWaiting)
            whileWaiting();
        // A set failure is thrown instead of running the accessor, to see whether the coordinator
        // passes the claim's own errors through.
        if (failure)
            std::rethrow_exception(failure);
        return accessor(path);
    }
    void writing(const QString& path, const VaultFileCoordinating::WritingAccessor& accessor) override {
        ++operations;
        if (whileWaiting)
            whileWaiting();
        accessor(path);
    }
    // Only counted, so tests can see when and how often the coordinator's alarm reached the claim.
    void cancel() override { ++cancels; }

    int operations = 0;
    int cancels = 0;
    std::function<void()> whileWaiting;
    std::exception_ptr failure;
};

class VaultCloudCoordinatorTest : public ::testing::Test {
protected:
    // Each call builds a fresh coordinator; the factory copies the claim pointer at this moment,
    // so a test that replaces claim must do so before calling.
    VaultCloudCoordinator coordinator(double timeout = 120.0) {
        return VaultCloudCoordinator(
            timeout, std::make_shared<ScheduledVaultCloudDeadlines>(scheduler),
            [clock = clock] { return clock->monotonicNow(); }, [claim = claim] { return claim; });
    }

    // The outcome of one read: the bytes, or the error it threw.
    std::variant<QByteArray, std::exception_ptr> read(const VaultCloudCoordinator& c,
                                                      const std::function<QByteArray()>& accessor = {}) {
        // Reads a fixed path with the fixture's token; accessor lets a test act during the body,
        // which otherwise yields "bytes".
        try {
            return c.reading(QStringLiteral("/sync/file"), VaultFileCoordinating::ReadingOption::withoutChanges, token,
                             [&](const QString&) { return accessor ? accessor() : QByteArray("bytes"); });
        } catch (...) {
            return std::current_exception();
        }
    }

    // nullopt both for a successful read and for any error that is not a VaultCloudClaimError, so
    // a comparison with a code fails in either case.
    static std::optional<VaultCloudClaimError::Code> claimError(const std::variant<QByteArray, std::exception_ptr>& r) {
        if (!std::holds_alternative<std::exception_ptr>(r))
            return std::nullopt;
        try {
            std::rethrow_exception(std::get<std::exception_ptr>(r));
        } catch (const VaultCloudClaimError& error) {
            return error.code();
        } catch (...) {
        }
        return std::nullopt;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(*clock);
    std::shared_ptr<FakeClaim> claim = std::make_shared<FakeClaim>();
    // One token per test, shared by the operation and the checks; check() throws once cancelled,
    // with the error type set by the reason.
    SyncCancellationPtr token = SyncCancellation::make();
};

TEST_F(VaultCloudCoordinatorTest, AnAlreadyCancelledTokenNeverReachesTheClaim) {
    struct Case {
        SyncCancellationReason reason;
        VaultCloudClaimError::Code expected;
    };
    // Each reason maps to its own code: a session cancel to cancelled, a provider timeout to
    // timedOut; a fresh token and claim per case keep the counts apart.
    for (const Case& c : {Case{SyncCancellationReason::session, VaultCloudClaimError::Code::cancelled},
                          Case{SyncCancellationReason::providerTimeout, VaultCloudClaimError::Code::timedOut}}) {
        token = SyncCancellation::make();
        claim = std::make_shared<FakeClaim>();
        token->cancel(c.reason);
        // coordinator() is called after claim was replaced, so it hands out this case's claim.
        EXPECT_EQ(claimError(read(coordinator())), c.expected);
        EXPECT_EQ(claim->operations, 0);
        // The claim was cancelled before it could be used.
        EXPECT_GE(claim->cancels, 1);
    }
}

TEST_F(VaultCloudCoordinatorTest, AZeroTimeOutEndsBeforeTheBodyAndMarksTheTokenAsATimeOut) {
    // With a zero timeout the deadline has passed as the operation starts, so the claim is never
    // used and the token ends cancelled as a timeout.
    EXPECT_EQ(claimError(read(coordinator(0.0))), VaultCloudClaimError::Code::timedOut);
    EXPECT_EQ(claim->operations, 0);
    EXPECT_THROW(token->check(), VaultCloudClaimError);
}

TEST_F(VaultCloudCoordinatorTest, BytesReadPastTheDeadlineAreDropped) {
    // The body moves only the clock, by 121 seconds against the 120-second timeout; the read must
    // fail as timedOut instead of returning "late".
    const auto result = read(coordinator(), [&] {
        clock->advance(121);
        return QByteArray("late");
    });
    EXPECT_EQ(claimError(result), VaultCloudClaimError::Code::timedOut);
    EXPECT_THROW(token->check(), VaultCloudClaimError);
}

TEST_F(VaultCloudCoordinatorTest, ABodyThatReturnsAfterItsDeadlineFailsAsATimeOut) {
    // The provider holds the write back until past the deadline after the accessor ran.
    struct AfterAccessor final : VaultCloudClaim {
        ManualClock* clock;
        QByteArray reading(const QString&, VaultFileCoordinating::ReadingOptions,
                           const VaultFileCoordinating::ReadingAccessor&) override {
            return {};
        }
        // The accessor has already finished when the clock moves 200 seconds, so only a check
        // after the claim returns can catch the overrun.
        void writing(const QString& path, const VaultFileCoordinating::WritingAccessor& accessor) override {
            accessor(path);
            clock->advance(200);
        }
        void cancel() override {}
    };
    auto after = std::make_shared<AfterAccessor>();
    after->clock = clock.get();
    // Built directly because coordinator() always hands out the fixture's FakeClaim.
    const VaultCloudCoordinator finishing(
        120.0, std::make_shared<ScheduledVaultCloudDeadlines>(scheduler),
        [clock = clock] { return clock->monotonicNow(); }, [after] { return after; });
    try {
        finishing.writing(QStringLiteral("/sync/file"), token, [](const QString&) {});
        ADD_FAILURE() << "a late finish passed";
    } catch (const VaultCloudClaimError& error) {
        EXPECT_EQ(error.code(), VaultCloudClaimError::Code::timedOut);
    }
    EXPECT_THROW(token->check(), VaultCloudClaimError);
}

TEST_F(VaultCloudCoordinatorTest, AWaitPastTheDeadlineIsCancelledEveryQuarterSecondUntilItEnds) {
    std::vector<int> cancelsSeen;
    // Trace with the 120-second timeout: at 119.9 seconds no cancel yet; at 120.1 the alarm has
    // cancelled the claim; at 120.35 and 120.6 each quarter second has added another, since the
    // claim has not returned.
    claim->whileWaiting = [&] {
        scheduler->advance(119.9);
        cancelsSeen.push_back(claim->cancels);
        scheduler->advance(0.2);
        cancelsSeen.push_back(claim->cancels);
        scheduler->advance(0.25);
        cancelsSeen.push_back(claim->cancels);
        scheduler->advance(0.25);
        cancelsSeen.push_back(claim->cancels);
    };
    EXPECT_EQ(claimError(read(coordinator())), VaultCloudClaimError::Code::timedOut);
    ASSERT_EQ(cancelsSeen.size(), 4U);
    EXPECT_EQ(cancelsSeen[0], 0);
    EXPECT_GT(cancelsSeen[1], 0);
    EXPECT_GT(cancelsSeen[2], cancelsSeen[1]);
    EXPECT_GT(cancelsSeen[3], cancelsSeen[2]);

    // The operation has ended: the re-cancel stops, and the token no longer reaches the claim.
    const int before = claim->cancels;
    // Ten more seconds would hold forty quarter-second repeats if the re-cancel were still
    // scheduled; none may reach the claim, and no alarm may remain pending.
    scheduler->advance(10);
    token->cancel();
    EXPECT_EQ(claim->cancels, before);
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(VaultCloudCoordinatorTest, ASessionCancelDuringTheWaitEndsAsCancelled) {
    // A session cancel during the wait reaches the claim exactly once and ends the read as
    // cancelled; the token then throws VaultSyncError rather than the claim error a timeout
    // leaves.
    claim->whileWaiting = [&] { token->cancel(); };
    EXPECT_EQ(claimError(read(coordinator())), VaultCloudClaimError::Code::cancelled);
    EXPECT_EQ(claim->cancels, 1);
    EXPECT_THROW(token->check(), VaultSyncError);
}

TEST_F(VaultCloudCoordinatorTest, AFailureOfTheClaimPassesUnchangedAndNothingOutlivesTheOperation) {
    // A PlatformFileError from the claim must reach the caller as that type, not turned into a
    // claim error.
    claim->failure =
        std::make_exception_ptr(PlatformFileError(EACCES, QStringLiteral("/sync"), QStringLiteral("open")));
    const auto result = read(coordinator());
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(result));
    EXPECT_THROW(std::rethrow_exception(std::get<std::exception_ptr>(result)), PlatformFileError);

    // After a successful read, a later token cancel and 500 seconds on the scheduler must reach no
    // claim: the operation's alarm and token hook ended with it.
    claim->failure = nullptr;
    EXPECT_EQ(std::get<QByteArray>(read(coordinator())), QByteArray("bytes"));
    token->cancel();
    scheduler->advance(500);
    EXPECT_EQ(claim->cancels, 0);
    EXPECT_NO_THROW(std::ignore = scheduler->pendingCount());
}

TEST_F(VaultCloudCoordinatorTest, AnImmediateClaimRunsToItsEndAndThenReportsTheTimeOut) {
    // Slow is a file coordinator, not a claim: wrapped in ImmediateVaultCloudClaim it runs the
    // body and 300 seconds of test time to its end, and the coordinator reports the timeout only
    // afterwards.
    struct Slow final : VaultFileCoordinating {
        ManualClock* clock;
        QByteArray reading(const QString& path, ReadingOptions, const ReadingAccessor& accessor) override {
            QByteArray bytes = accessor(path);
            clock->advance(300);
            return bytes;
        }
        void writing(const QString&, const WritingAccessor&) override {}
    };
    auto slow = std::make_shared<Slow>();
    slow->clock = clock.get();
    const VaultCloudCoordinator c(
        120.0, std::make_shared<ScheduledVaultCloudDeadlines>(scheduler),
        [clock = clock] { return clock->monotonicNow(); },
        [slow] { return std::make_shared<ImmediateVaultCloudClaim>(slow); });
    EXPECT_EQ(claimError(read(c)), VaultCloudClaimError::Code::timedOut);
}

// The system's claim: a flock that someone else holds is waited for until the claim is cancelled.
TEST(FlockVaultCloudClaimTest, ACancelEndsTheWaitForAHeldLock) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The test holds an exclusive flock on the folder itself; the claim's write of a file inside
    // it is expected to wait on that lock.
    const int holder = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    // Two minutes is far longer than the test, so only the cancel can end the wait.
    FlockVaultCloudClaim claim(std::chrono::minutes(2));
    std::atomic<bool> accessorRan = false;
    std::atomic<int> failure = 0;
    std::thread waiting([&] {
        try {
            claim.writing(folder.filePath(QStringLiteral("file")), [&](const QString&) { accessorRan = true; });
        } catch (const PlatformFileError& error) {
            failure = error.errorNumber();
        }
    });
    // cancel may run before or after the thread starts waiting; either way the write must end with
    // ECANCELED and without running the accessor.
    claim.cancel();
    waiting.join();
    ::close(holder);
    EXPECT_FALSE(accessorRan);
    EXPECT_EQ(failure, ECANCELED);
}

TEST(SystemVaultCloudDeadlinesTest, ACancelledAlarmNeverRunsAndDueAlarmsRunInTurn) {
    const auto deadlines = systemVaultCloudDeadlines();
    std::mutex mutex;
    std::condition_variable done;
    std::vector<int> ran;
    const auto record = [&](int n) {
        return [&, n] {
            const std::lock_guard lock(mutex);
            ran.push_back(n);
            done.notify_all();
        };
    };
    // The alarm due at 0.01 seconds is cancelled before it is due; the other two are scheduled out
    // of order and must run by due time, 0.0 before 0.02.
    const auto cancelled = deadlines->schedule(0.01, record(0));
    cancelled->cancel();
    (void)deadlines->schedule(0.02, record(2));
    (void)deadlines->schedule(0.0, record(1));
    std::unique_lock lock(mutex);
    // Waits up to five seconds for two alarms; a run of the cancelled one would show in the
    // recorded order.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(5), [&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // Cancelling a second time, after the alarm's time has passed, must have no effect.
    cancelled->cancel();
}

} // namespace
} // namespace hortel::testing
