/*
 * Offers two lock strategies: flock on a descriptor held open inside the lock object, and a no-op
 * lock. The lock lasts exactly as long as its object.
 */
#include "store/VaultFileLock.h"

#include "files/PlatformFileError.h"
#include "files/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace hortel::vaultfilelock {

namespace {

class FlockLock final : public VaultFileLock {
public:
    explicit FlockLock(UniqueFd fd) : fd_(std::move(fd)) {}
    // Closing the descriptor releases the lock.

private:
    UniqueFd fd_;
};

class NoLock final : public VaultFileLock {};

} // namespace

std::unique_ptr<VaultFileLock> exclusive(const QString& lockFilePath) {
    const QByteArray path = lockFilePath.toLocal8Bit();
    // O_NOFOLLOW refuses a symbolic link at the path. O_CLOEXEC keeps the descriptor, and with it
    // the lock, from being inherited by child processes.
    UniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    if (!fd)
        PlatformFileError::throwLast(lockFilePath, QStringLiteral("open"));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        PlatformFileError::throwLast(lockFilePath, QStringLiteral("fstat"));
    // Anything but a regular file is refused with EINVAL before any lock is taken.
    if (!S_ISREG(info.st_mode))
        throw PlatformFileError(EINVAL, lockFilePath, QStringLiteral("open"));
    int result = 0;
    // flock blocks until the lock is free. A signal that interrupts the wait makes it retry
    // instead of failing.
    do {
        result = ::flock(fd.get(), LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        PlatformFileError::throwLast(lockFilePath, QStringLiteral("flock"));
    return std::make_unique<FlockLock>(std::move(fd));
}

std::unique_ptr<VaultFileLock> none(const QString&) {
    return std::make_unique<NoLock>();
}

QString lockFilePath(const QString& vaultFilePath) {
    return vaultFilePath + QStringLiteral(".lock");
}

} // namespace hortel::vaultfilelock
