#include "files/SystemVaultFileCoordinator.h"

#include "files/PlatformFileError.h"
#include "files/UniqueFd.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

namespace hortel {

namespace {

// The folders this thread holds a lock on, so that a coordination nested inside another one on the same folder
// runs under the outer lock instead of waiting for it forever.
struct HeldFolder {
    dev_t device;
    ino_t inode;
    int operation;
};
thread_local std::vector<HeldFolder> heldFolders;

// Holds the lock on the item's folder; closing the descriptor releases it.
class FolderLock {
public:
    FolderLock(const QString& path, int operation, const FlockDeadline& deadline) {
        const QString folder = QFileInfo(path).absolutePath();
        UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd)
            PlatformFileError::throwLast(folder, QStringLiteral("open"));
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0)
            PlatformFileError::throwLast(folder, QStringLiteral("fstat"));
        const auto held = std::find_if(heldFolders.begin(), heldFolders.end(), [&](const HeldFolder& h) {
            return h.device == status.st_dev && h.inode == status.st_ino;
        });
        if (held != heldFolders.end()) {
            // A shared lock cannot become exclusive while the outer reader still relies on it.
            if (held->operation == LOCK_SH && operation == LOCK_EX)
                throw PlatformFileError(EDEADLK, folder, QStringLiteral("flock"));
            return;
        }
        flockWithin(fd.get(), operation, folder, deadline);
        heldFolders.push_back({status.st_dev, status.st_ino, operation});
        fd_ = std::move(fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() {
        if (fd_)
            heldFolders.pop_back();
    }

private:
    UniqueFd fd_;
};

} // namespace

QByteArray SystemVaultFileCoordinator::reading(const QString& path, ReadingOptions, const ReadingAccessor& accessor) {
    // Options have no meaning for a flock: every read takes the shared lock.
    const FolderLock lock(path, LOCK_SH, deadline_);
    return accessor(path);
}

void SystemVaultFileCoordinator::writing(const QString& path, const WritingAccessor& accessor) {
    const FolderLock lock(path, LOCK_EX, deadline_);
    accessor(path);
}

} // namespace hortel
