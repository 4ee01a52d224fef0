/*
 * Implements two exclusive locks behind VaultFileLock: flock on a lock file, which excludes other
 * processes, and a mutex-guarded table of held paths, which excludes other threads of one process.
 * Each returns an object whose destruction lets go of the lock. FlockLock does this by closing its
 * descriptor, and Held removes its path from the shared table and wakes the waiters.
 */
#include "files/VaultFileLock.h"

#include "files/PlatformFileError.h"
#include "files/UniqueFd.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace hortel {

namespace {

class FlockLock final : public VaultFileLock {
public:
    explicit FlockLock(UniqueFd fd) : fd_(std::move(fd)) {}
    // Closing the descriptor releases the lock.

private:
    UniqueFd fd_;
};

// The lock file, created owner-only when missing; never through a link, never anything but a regular file.
UniqueFd openLockFile(const QString& lockFilePath) {
    const QByteArray path = QFile::encodeName(lockFilePath);
    // O_NOFOLLOW makes open fail when the last component is a symbolic link; the 0600 mode applies
    // only when O_CREAT creates the file.
    UniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    if (!fd)
        PlatformFileError::throwLast(lockFilePath, QStringLiteral("open"));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        PlatformFileError::throwLast(lockFilePath, QStringLiteral("fstat"));
    // An existing FIFO, device or socket at the path opens but is refused with EINVAL.
    if (!S_ISREG(info.st_mode))
        throw PlatformFileError(EINVAL, lockFilePath, QStringLiteral("open"));
    return fd;
}

} // namespace

namespace vaultfilelock {

QString lockFilePath(const QString& vaultFilePath) {
    return vaultFilePath + QStringLiteral(".lock");
}

std::unique_ptr<VaultFileLock> exclusive(const QString& lockFilePath, const FlockDeadline& deadline) {
    UniqueFd fd = openLockFile(lockFilePath);
    flockWithin(fd.get(), LOCK_EX, lockFilePath, deadline);
    return std::make_unique<FlockLock>(std::move(fd));
}

std::unique_ptr<VaultFileLock> tryExclusive(const QString& lockFilePath) {
    UniqueFd fd = openLockFile(lockFilePath);
    // EINTR from a signal retries. EWOULDBLOCK means some open description holds the lock, and
    // that includes another open of the same file in this process, because flock locks belong to
    // the open file description.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return nullptr;
        if (errno != EINTR)
            PlatformFileError::throwLast(lockFilePath, QStringLiteral("flock"));
    }
    return std::make_unique<FlockLock>(std::move(fd));
}

} // namespace vaultfilelock

// holders maps each locked path to the thread that took it; mutex guards it, and released wakes
// the threads waiting for a path.
struct ProcessFileLocks::Table {
    std::mutex mutex;
    std::condition_variable released;
    QHash<QString, std::thread::id> holders;
};

class ProcessFileLocks::Held final : public VaultFileLock {
public:
    Held(std::shared_ptr<Table> table, QString path) : table_(std::move(table)), path_(std::move(path)) {}
    // The shared table outlives ProcessFileLocks while any Held exists. Notifying after the guard
    // is gone lets a woken waiter take the mutex at once.
    ~Held() override {
        {
            const std::lock_guard guard(table_->mutex);
            table_->holders.remove(path_);
        }
        table_->released.notify_all();
    }

private:
    std::shared_ptr<Table> table_;
    QString path_;
};

ProcessFileLocks::ProcessFileLocks() : table_(std::make_shared<Table>()) {}

std::unique_ptr<VaultFileLock> ProcessFileLocks::lock(const QString& path, LockWait wait) const {
    std::unique_lock guard(table_->mutex);
    // Never waiting returns null before the deadlock check, even when this thread is the holder.
    if (wait == LockWait::never && table_->holders.contains(path))
        return nullptr;
    // QHash::value gives a default thread id for an absent path, which equals no running thread,
    // so a free path passes.
    if (table_->holders.value(path) == std::this_thread::get_id())
        throw PlatformFileError(EDEADLK, path, QStringLiteral("lock"));
    // The predicate is checked again after every wake-up, spurious ones included; there is no
    // timeout.
    table_->released.wait(guard, [&] { return !table_->holders.contains(path); });
    table_->holders.insert(path, std::this_thread::get_id());
    return std::make_unique<Held>(table_, path);
}

} // namespace hortel
