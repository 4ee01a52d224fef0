/*
 * Tests two kinds of exclusive lock on a vault path. The file lock takes an owner-only file named
 * after the vault file with a .lock suffix and holds it while the returned object lives. Waiting
 * stops at a deadline, and not waiting gives nullptr at once while another holds the lock.
 * ProcessFileLocks keeps one holder per path among the threads of a process, and its copies share
 * that state. SteppedTime counts sleeps and advances its own time, so the deadline tests need no
 * real waiting.
 */
#include "files/VaultFileLock.h"

#include "FileTestSupport.h"
#include "files/VaultFileAccess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/file.h>

namespace hortel {
namespace {

using namespace std::chrono_literals;
using testing::permissionBits;
using testing::platformErrno;
using testing::SteppedTime;

class VaultFileLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Whether another open of the lock file could take it right now; the second open conflicts with ours.
    bool lockFileIsFree() const {
        // flock locks belong to the open file description, so this second open conflicts even with
        // a lock held by this same process.
        const int fd = ::open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }

    QTemporaryDir dir_;
    const QString vaultPath_ = dir_.filePath(QStringLiteral("vault.json"));
    const QString lockPath_ = vaultfilelock::lockFilePath(vaultPath_);
};

TEST_F(VaultFileLockTest, TheDefaultFileAccessLocksTheOwnerOnlyFileBesideTheVaultFile) {
    EXPECT_EQ(lockPath_, dir_.filePath(QStringLiteral("vault.json.lock")));
    const VaultFileAccess access;
    {
        const std::unique_ptr<VaultFileLock> held = access.lock(vaultPath_, LockWait::waiting);
        EXPECT_EQ(permissionBits(lockPath_), 0600u);
        EXPECT_FALSE(lockFileIsFree());
    }
    // Leaving the block destroyed the lock object, which released the file.
    EXPECT_TRUE(lockFileIsFree());
    {
        // A try on a free lock still takes it.
        const std::unique_ptr<VaultFileLock> held = access.lock(vaultPath_, LockWait::never);
        ASSERT_NE(held, nullptr);
        EXPECT_FALSE(lockFileIsFree());
    }
    EXPECT_TRUE(lockFileIsFree());
}

// Not waiting, a lock that another holds gives nothing at once and leaves the holder alone.
TEST_F(VaultFileLockTest, ATryGivesUpAtOnceWhileAnotherHoldsTheLock) {
    std::unique_ptr<VaultFileLock> other = vaultfilelock::exclusive(lockPath_);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(vaultfilelock::tryExclusive(lockPath_), nullptr);
    EXPECT_EQ(VaultFileAccess().lock(vaultPath_, LockWait::never), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "waited";
    EXPECT_FALSE(lockFileIsFree());
    // Once the holder is reset, the same try succeeds.
    other.reset();
    EXPECT_NE(vaultfilelock::tryExclusive(lockPath_), nullptr);
}

TEST_F(VaultFileLockTest, AHolderThatKeepsTheLockEndsTheWaitAtTheDeadline) {
    const std::unique_ptr<VaultFileLock> other = vaultfilelock::exclusive(lockPath_);
    SteppedTime time;
    const auto started = std::chrono::steady_clock::now();
    // With a deadline of 5s in stepped time, the wait ends in ETIMEDOUT after sleeping exactly
    // that much stepped time, while real time stays under 2s.
    EXPECT_EQ(platformErrno([&] { vaultfilelock::exclusive(lockPath_, time.deadline(5s)); }), ETIMEDOUT);
    EXPECT_EQ(time.slept, 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "waited for real";
}

TEST_F(VaultFileLockTest, AHolderThatLetsGoBeforeTheDeadlineIsWaitedFor) {
    std::unique_ptr<VaultFileLock> other = vaultfilelock::exclusive(lockPath_);
    SteppedTime time;
    // The holder lets go after the second sleep, so the waiter takes the lock on its next try,
    // having slept twice.
    time.afterSleep = [&] {
        if (time.sleeps == 2)
            other.reset();
    };
    const std::unique_ptr<VaultFileLock> held = vaultfilelock::exclusive(lockPath_, time.deadline(5s));
    EXPECT_EQ(time.sleeps, 2);
    EXPECT_FALSE(lockFileIsFree());
}

TEST(ProcessFileLocks, OneHolderPerPathAmongTheThreads) {
    const ProcessFileLocks locks;
    std::unique_ptr<VaultFileLock> held = locks.lock(QStringLiteral("/mem/vault.json"));
    // Another path is free, the same thread asking again fails instead of waiting for itself.
    EXPECT_NE(locks.lock(QStringLiteral("/mem/other.json")), nullptr);
    EXPECT_EQ(platformErrno([&] { locks.lock(QStringLiteral("/mem/vault.json")); }), EDEADLK);

    // A copy shares the locks: its thread waits until the holder lets go.
    const ProcessFileLocks copy = locks;
    // The async thread blocks on the held path, so wait_for times out after 50ms while it still
    // waits.
    auto second = std::async(std::launch::async, [&] { return copy.lock(QStringLiteral("/mem/vault.json")); });
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    held.reset();
    // Resetting the holder lets the waiting thread take the lock.
    EXPECT_NE(second.get(), nullptr);
    // Released again when the second holder is gone.
    EXPECT_NE(locks.lock(QStringLiteral("/mem/vault.json")), nullptr);
}

TEST(ProcessFileLocks, ATryGivesUpWhileAnyThreadHoldsThePath) {
    const ProcessFileLocks locks;
    const QString path = QStringLiteral("/mem/vault.json");
    // LockWait::never gives nullptr for a held path instead of failing with an error.
    std::unique_ptr<VaultFileLock> held = locks.lock(path, LockWait::never);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(locks.lock(path, LockWait::never), nullptr);
    const ProcessFileLocks copy = locks;
    // A try from another thread through a copy also gives nullptr, since copies share the held
    // paths.
    EXPECT_EQ(std::async(std::launch::async, [&] { return copy.lock(path, LockWait::never); }).get(), nullptr);
    held.reset();
    EXPECT_NE(locks.lock(path, LockWait::never), nullptr);
}

} // namespace
} // namespace hortel
