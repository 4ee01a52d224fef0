#pragma once

#include "files/FlockDeadline.h"

#include <QString>

#include <memory>

namespace hortel {

// An exclusive lock held for as long as the object lives.
class VaultFileLock {
public:
    virtual ~VaultFileLock() = default;
};

// Whether taking a lock that another holds waits for it to be let go (for as long as the lock allows) or gives up at
// once.
enum class LockWait { waiting, never };

namespace vaultfilelock {

// The lock file beside a vault file: its name with ".lock" appended.
QString lockFilePath(const QString& vaultFilePath);

// flock(LOCK_EX) on the lock file, created owner-only (0600) when missing. The file itself is never replaced,
// so every process locks the same inode. A holder that keeps it beyond the deadline makes this fail with
// ETIMEDOUT; failures throw PlatformFileError.
std::unique_ptr<VaultFileLock> exclusive(const QString& lockFilePath, const FlockDeadline& deadline = {});
// The same without waiting: nothing while another holds the lock.
std::unique_ptr<VaultFileLock> tryExclusive(const QString& lockFilePath);

} // namespace vaultfilelock

// Exclusive locks by path among the threads of this process, for files that live only in memory. Another thread
// holding the path is waited for; the same thread asking again fails with EDEADLK instead of waiting for itself.
// Copies share the locks.
class ProcessFileLocks {
public:
    ProcessFileLocks();

    // Never waiting: nothing while any thread holds the path, this one included.
    std::unique_ptr<VaultFileLock> lock(const QString& path, LockWait wait = LockWait::waiting) const;

private:
    struct Table;
    class Held;
    std::shared_ptr<Table> table_;
};

} // namespace hortel
