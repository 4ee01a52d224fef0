#pragma once

#include "files/VaultDirectoryIdentity.h"
#include "files/VaultFileCoordinating.h"
#include "files/VaultFileLock.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace hortel {

// Every file the system keeps outside memory is read and written through this value. Each operation can be
// replaced (the demonstration session keeps its files in memory); copies share the operations, which hold no
// mutable state.
struct VaultFileAccess {
    using BoundedRead = std::function<QByteArray(const QString& path)>;
    using Write = std::function<void(const QByteArray& bytes, const QString& path)>;
    using CreateDirectory = std::function<void(const QString& path)>;
    using DirectoryIdentityLookup = std::function<VaultDirectoryIdentity(const QString& path)>;
    using Lock = std::function<std::unique_ptr<VaultFileLock>(const QString& vaultFilePath, LockWait wait)>;
    using RemoveStaleTemporaries =
        std::function<void(const QString& folder, const std::function<bool(const QString& targetName)>& isTarget)>;

    // Every operation left empty takes the system default: the flock coordinator, the envelope-bounded read of
    // a regular file, the atomic owner-only write, private folder creation with missing parents, the identity
    // lookup, the flock on the lock file beside the vault file, and the removal of what interrupted atomic writes
    // left behind. That removal defaults to nothing when the write is not the system's: no other write leaves
    // such files.
    explicit VaultFileAccess(std::shared_ptr<VaultFileCoordinating> coordinator = {}, BoundedRead boundedRead = {},
                             Write write = {}, CreateDirectory createDirectory = {},
                             DirectoryIdentityLookup directoryIdentity = {}, Lock lock = {},
                             RemoveStaleTemporaries removeStaleTemporaries = {});

    std::shared_ptr<VaultFileCoordinating> coordinator;
    BoundedRead boundedRead;
    Write write;
    CreateDirectory createDirectory;
    DirectoryIdentityLookup directoryIdentity;
    // The one-writer lock of a vault file, held while the returned object lives: two running copies of the
    // program never both pass the comparison of a save. It lives with the files, so that files kept in memory
    // lock in memory. Never waiting, a lock that another holds gives nothing.
    Lock lock;
    // Removes from the folder the temporary files that cut-short writes of the accepted targets left there.
    RemoveStaleTemporaries removeStaleTemporaries;

    // A coordinated bounded read of the path the coordinator hands over; failures pass unchanged.
    QByteArray read(const QString& path) const;
    // The bounded read alone, for callers already inside a coordination.
    QByteArray readAlreadyCoordinated(const QString& path) const;

    // The one place that decides whether a failed step means that the file or folder does not exist.
    static bool isMissing(const std::exception& error);
};

} // namespace hortel
