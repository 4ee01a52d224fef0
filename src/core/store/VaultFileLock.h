#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace hortel {

// An exclusive lock held for as long as the object lives.
class VaultFileLock {
public:
    virtual ~VaultFileLock() = default;
};

// Takes the exclusive lock on the lock file at the path, waiting for another holder to let go. Failures throw.
using VaultFileLocking = std::function<std::unique_ptr<VaultFileLock>(const QString& lockFilePath)>;

namespace vaultfilelock {

// flock(LOCK_EX) on the lock file, created owner-only (0600) when missing. The file itself is never replaced,
// so every process locks the same inode. Failures throw PlatformFileError.
std::unique_ptr<VaultFileLock> exclusive(const QString& lockFilePath);

// For files that live only in memory: nothing to lock between processes.
std::unique_ptr<VaultFileLock> none(const QString& lockFilePath);

// The lock file beside a vault file: its name with ".lock" appended.
QString lockFilePath(const QString& vaultFilePath);

} // namespace vaultfilelock

} // namespace hortel
