/*
 * Tests that the vault sync transport runs queued exchanges one at a time, on a thread other than
 * the caller's, and hands each result back on the caller's own thread. The bookmark-access
 * callbacks serve as probes. The start callback counts how many jobs are inside at once and
 * records the thread it runs on, and the stop callback counts them out again. The second test
 * holds a job inside its start callback while the transport is destroyed, then checks that
 * destruction waited for the job, including its stop callback.
 */
#include "core/folder-transport/FolderTransportSupport.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace hortel::testing {
namespace {

// The transport as the product builds it: its own queue thread, flock claims and the system's deadline thread.
TEST(VaultSyncTransportQueueTest, JobsRunOneAtATimeAwayFromTheCallerWhoResumesOnItsOwnThread) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path();
    std::mutex mutex;
    QSet<QThread*> jobThreads;
    // Counts jobs between their start and stop callbacks; mostInside keeps the peak, so a final
    // value of 1 shows that no two jobs overlapped.
    std::atomic<int> inside = 0;
    std::atomic<int> mostInside = 0;
    const VaultBookmarkAccess bookmarks(
        [&](const QString&) {
            const int now = ++inside;
            mostInside = std::max(mostInside.load(), now);
            // jobThreads is a plain QSet that job threads write into, so each insert is taken
            // under the lock.
            const std::lock_guard lock(mutex);
            jobThreads.insert(QThread::currentThread());
            return true;
        },
        [&](const QString&) { --inside; });
    VaultSyncTransport transport(VaultFileAccess(), bookmarks);

    const QString vaultID(64, u'c');
    std::vector<std::shared_ptr<TaskOutcome<SyncExchangeResult>>> outcomes;
    for (int i = 0; i < 4; ++i) {
        // Chosen and known folder are both root, so each exchange starts a bookmark scope and runs
        // the probe callbacks; each request also gets its own cancellation token.
        const SyncAccessRequest access(root, root, std::nullopt, SyncCancellation::make());
        outcomes.push_back(observe(
            transport.exchange(SyncExchangeRequest{access, vaultID, {commitFile(QByteArray::number(i))}, {}, {}})));
    }
    // qWaitFor keeps the caller's event loop turning, which lets the outcomes be delivered on this
    // thread; the wait gives up after 30000 ms.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(outcomes.cbegin(), outcomes.cend(), [](const auto& o) { return o->done; }); }, 30000));
    for (const auto& outcome : outcomes) {
        EXPECT_FALSE(outcome->error);
        EXPECT_EQ(outcome->finishedOn, QThread::currentThread());
    }
    // Each exchange saw the files of those before it.
    EXPECT_EQ(outcomes.back()->value->files.size(), 4);
    EXPECT_EQ(mostInside, 1);
    EXPECT_FALSE(jobThreads.contains(QThread::currentThread()));
}

TEST(VaultSyncTransportQueueTest, ATransportDroppedDuringAJobWaitsForItWithEverythingTheJobUses) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    std::promise<void> entered;
    std::promise<void> release;
    // A shared_future lets the start callback wait on the release from inside a const-captured
    // lambda.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> stops = 0;
    const VaultBookmarkAccess bookmarks(
        [&](const QString&) {
            entered.set_value();
            released.wait();
            return true;
        },
        [&](const QString&) { ++stops; });
    auto transport = std::make_unique<VaultSyncTransport>(VaultFileAccess(), bookmarks);
    const SyncAccessRequest access(temp.path(), temp.path(), std::nullopt, SyncCancellation::make());
    const auto outcome =
        observe(transport->exchange(SyncExchangeRequest{access, QString(64, u'd'), {commitFile("late")}, {}, {}}));
    // Returns only once the job sits inside its start callback, so the reset below happens while
    // the job is running.
    entered.get_future().wait();
    // Lets the job go on only once the transport is being dropped.
    std::thread releasing([&] {
        // The 50 ms pause gives reset() time to begin before the job is released.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.set_value();
    });
    transport.reset();
    releasing.join();
    // reset() returned only after the job finished, so its stop callback has already run exactly
    // once by this point.
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 30000));
}

} // namespace
} // namespace hortel::testing
