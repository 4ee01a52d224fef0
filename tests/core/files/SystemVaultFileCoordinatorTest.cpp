/*
 * Tests SystemVaultFileCoordinator, which guards a file by holding flock on a descriptor for the
 * file's folder: shared for reading and exclusive for writing. It retries with short sleeps until
 * a FlockDeadline and then throws PlatformFileError with ETIMEDOUT; a missing folder fails with
 * ENOENT before the accessor runs. The accessor receives the path, and its result or exception
 * comes back unchanged, with the lock released either way. A coordination nested inside one on the
 * same folder runs under the outer lock, except that a write inside a read fails with EDEADLK.
 * SteppedTime lets deadlines pass without real waiting.
 */
#include "files/SystemVaultFileCoordinator.h"

#include "FileTestSupport.h"
#include "files/LocalFileOperations.h"
#include "files/VaultFileAccess.h"
#include "model/HortelError.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <thread>

namespace hortel {
namespace {

using namespace std::chrono_literals;
using testing::fileBytes;
using testing::folderEntries;
using testing::platformErrno;
using testing::putFile;
using testing::SteppedTime;

constexpr auto withoutChanges =
    VaultFileCoordinating::ReadingOptions(VaultFileCoordinating::ReadingOption::withoutChanges);

class SystemVaultFileCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Each test starts with vault.json holding "old", so any read shows whether a write
        // happened.
        putFile(path_, "old");
    }

    // Whether another open of the folder could take an exclusive lock right now.
    bool folderIsFree() const {
        // A separate open creates its own open file description. flock locks from different
        // descriptions conflict even within one process, so this probe sees the coordinator's
        // lock.
        const int fd = ::open(QFile::encodeName(dir_.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        // LOCK_NB returns at once instead of blocking. Success means nobody holds the folder, and
        // closing the descriptor drops the probe's own lock again.
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }

    // Another open of the folder, as another program or another user who can read the folder would hold it.
    int holdFolder(int operation) const {
        const int fd = ::open(QFile::encodeName(dir_.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        // The caller must close the returned descriptor; that is what releases this hold.
        EXPECT_EQ(::flock(fd, operation | LOCK_NB), 0);
        return fd;
    }

    QTemporaryDir dir_;
    // path_ is declared after dir_, so dir_ is already built when path_ is initialised from it.
    const QString path_ = dir_.filePath(QStringLiteral("vault.json"));
    SystemVaultFileCoordinator coordinator_;
};

TEST_F(SystemVaultFileCoordinatorTest, ALockKeptByAnotherEndsTheStepAtTheDeadline) {
    // An exclusive hold blocks readers as well as writers, so both calls below must time out.
    const int other = holdFolder(LOCK_EX);
    SteppedTime time;
    SystemVaultFileCoordinator coordinator(time.deadline(5s));
    bool ran = false;
    const auto started = std::chrono::steady_clock::now();

    EXPECT_EQ(platformErrno([&] {
                  coordinator.reading(path_, withoutChanges, [&](const QString&) {
                      ran = true;
                      return QByteArray();
                  });
              }),
              ETIMEDOUT);
    // The stepped clock moves only when the wait sleeps, so the total sleep equals the 5 s limit
    // exactly.
    EXPECT_EQ(time.slept, 5s);
    // A short back-off, neither a busy loop nor one long sleep.
    EXPECT_GT(time.sleeps, 10);
    EXPECT_LT(time.sleeps, 200);
    EXPECT_EQ(platformErrno([&] { coordinator.writing(path_, [&](const QString&) { ran = true; }); }), ETIMEDOUT);
    EXPECT_FALSE(ran);

    // The read of the file access fails as an access failure, never as a missing file.
    const VaultFileAccess access(std::make_shared<SystemVaultFileCoordinator>(time.deadline(5s)));
    try {
        access.read(path_);
        ADD_FAILURE() << "read through a lock kept by another";
    } catch (const PlatformFileError& error) {
        EXPECT_EQ(error.errorNumber(), ETIMEDOUT);
        // isMissing must not treat ETIMEDOUT as a missing file, or a locked vault would look
        // empty.
        EXPECT_FALSE(VaultFileAccess::isMissing(error));
    }
    // Real elapsed time stays under 2 s, which shows every wait used the stepped clock.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "waited for real";
    ::close(other);
}

TEST_F(SystemVaultFileCoordinatorTest, AHolderThatLetsGoBeforeTheDeadlineIsWaitedFor) {
    // A shared hold from elsewhere lets readers in at once but keeps writers waiting.
    int other = holdFolder(LOCK_SH);
    SteppedTime time;
    SystemVaultFileCoordinator coordinator(time.deadline(5s));
    // Readers share the folder at once.
    EXPECT_EQ(coordinator.reading(path_, withoutChanges, [](const QString& path) { return fileBytes(path); }), "old");
    EXPECT_EQ(time.sleeps, 0);

    // The other holder lets go after the third sleep, so the writer's next attempt succeeds and
    // exactly 3 sleeps are counted.
    time.afterSleep = [&] {
        if (time.sleeps == 3) {
            ::close(other);
            other = -1;
        }
    };
    coordinator.writing(path_, [](const QString& path) { localfile::writeAtomically("new", path); });
    EXPECT_EQ(time.sleeps, 3);
    EXPECT_EQ(fileBytes(path_), "new");
    EXPECT_EQ(other, -1);
}

TEST_F(SystemVaultFileCoordinatorTest, AccessorGetsThePathAndItsResultComesBack) {
    QString handedOver;
    const QByteArray bytes = coordinator_.reading(path_, withoutChanges, [&](const QString& path) {
        handedOver = path;
        return fileBytes(path);
    });
    EXPECT_EQ(bytes, "old");
    EXPECT_EQ(handedOver, path_);

    coordinator_.writing(path_, [&](const QString& path) { localfile::writeAtomically("new", path); });
    EXPECT_EQ(fileBytes(path_), "new");
    // The lock lives on the folder's descriptor: nothing is left beside the file.
    EXPECT_EQ(folderEntries(dir_.path()), QStringList{QStringLiteral("vault.json")});
    EXPECT_TRUE(folderIsFree());
}

TEST_F(SystemVaultFileCoordinatorTest, AccessorErrorsPassUnchangedAndReleaseTheLock) {
    // The accessor's own error type comes out unchanged, and the lock is dropped even when it
    // throws.
    EXPECT_THROW(coordinator_.reading(path_, withoutChanges,
                                      [](const QString&) -> QByteArray { throw HortelError::invalidBackup(); }),
                 HortelError);
    EXPECT_TRUE(folderIsFree());
    EXPECT_EQ(platformErrno([&] {
                  coordinator_.writing(path_,
                                       [](const QString& path) { throw PlatformFileError(EACCES, path, "write"); });
              }),
              EACCES);
    EXPECT_TRUE(folderIsFree());
}

TEST_F(SystemVaultFileCoordinatorTest, MissingFolderFailsAsMissingWithoutRunningTheAccessor) {
    const QString inMissing = dir_.filePath(QStringLiteral("absent/vault.json"));
    bool ran = false;
    // When the folder cannot be opened, the call fails with ENOENT before any lock is taken or the
    // accessor runs.
    EXPECT_EQ(platformErrno([&] {
                  coordinator_.reading(inMissing, withoutChanges, [&](const QString&) {
                      ran = true;
                      return QByteArray();
                  });
              }),
              ENOENT);
    EXPECT_EQ(platformErrno([&] { coordinator_.writing(inMissing, [&](const QString&) { ran = true; }); }), ENOENT);
    EXPECT_FALSE(ran);
}

TEST_F(SystemVaultFileCoordinatorTest, ReaderWaitsForAWriterThatReplacesTheFile) {
    std::promise<void> writerInside;
    std::promise<void> releaseWriter;
    // The writer keeps its exclusive lock until releaseWriter is set, so the reader can be started
    // while it is held.
    std::thread writer([&] {
        coordinator_.writing(path_, [&](const QString& path) {
            // The replace swaps the file's inode; the folder lock must still keep the reader out.
            localfile::writeAtomically("new", path);
            writerInside.set_value();
            releaseWriter.get_future().wait();
        });
    });
    // Waiting here makes sure the writer already holds the lock before the reader starts.
    writerInside.get_future().wait();

    std::promise<void> readerInside;
    auto readerEntered = readerInside.get_future();
    auto readerResult = std::async(std::launch::async, [&] {
        return coordinator_.reading(path_, withoutChanges, [&](const QString& path) {
            readerInside.set_value();
            return fileBytes(path);
        });
    });
    // Had the reader entered within 100 ms, the folder lock would not have kept it out during the
    // replace.
    EXPECT_EQ(readerEntered.wait_for(100ms), std::future_status::timeout);

    releaseWriter.set_value();
    writer.join();
    // Once the writer lets go, the reader sees the replaced file's content.
    EXPECT_EQ(readerResult.get(), "new");
}

TEST_F(SystemVaultFileCoordinatorTest, ReadersShareTheFolder) {
    std::promise<void> secondDone;
    auto secondFinished = secondDone.get_future();
    std::future<void> second;
    const QByteArray first = coordinator_.reading(path_, withoutChanges, [&](const QString& path) {
        // The second reader runs on its own thread while the first still holds its shared lock, so
        // it needs its own shared lock.
        second = std::async(std::launch::async, [&] {
            coordinator_.reading(path_, withoutChanges, [](const QString& inner) { return fileBytes(inner); });
            secondDone.set_value();
        });
        // A second reader that had to wait for this one would never finish inside it.
        EXPECT_EQ(secondFinished.wait_for(10s), std::future_status::ready);
        return fileBytes(path);
    });
    // get() rethrows any failure from the second reader and makes sure the thread has finished
    // before the test ends.
    second.get();
    EXPECT_EQ(first, "old");
}

TEST_F(SystemVaultFileCoordinatorTest, NestedCoordinationOnTheSameFolderRunsUnderTheOuterLock) {
    const QString rescue = dir_.filePath(QStringLiteral("rescue.json"));
    // The inner read and write on the same folder run under the outer exclusive lock and do not
    // take or release one of their own.
    coordinator_.writing(path_, [&](const QString& path) {
        EXPECT_EQ(coordinator_.reading(path, withoutChanges, [](const QString& inner) { return fileBytes(inner); }),
                  "old");
        coordinator_.writing(rescue, [](const QString& inner) { localfile::writeAtomically("copy", inner); });
        // The inner coordinations must not have released the outer lock.
        EXPECT_FALSE(folderIsFree());
    });
    EXPECT_TRUE(folderIsFree());
    EXPECT_EQ(fileBytes(rescue), "copy");

    coordinator_.reading(path_, withoutChanges, [&](const QString&) {
        EXPECT_EQ(coordinator_.reading(rescue, withoutChanges, [](const QString& inner) { return fileBytes(inner); }),
                  "copy");
        // Inside a shared read, a write to the same folder fails at once with EDEADLK instead of
        // waiting on the caller's own lock.
        EXPECT_EQ(platformErrno([&] { coordinator_.writing(rescue, [](const QString&) {}); }), EDEADLK);
        return QByteArray();
    });
    // Leaving the outer read frees the folder again, even after the failed inner write.
    EXPECT_TRUE(folderIsFree());
}

} // namespace
} // namespace hortel
