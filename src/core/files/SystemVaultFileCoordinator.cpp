#include "files/SystemVaultFileCoordinator.h"

#include "files/PlatformFileError.h"
#include "files/UniqueFd.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace hortel {

namespace {

// Holds the lock on the item's folder; closing the descriptor releases it.
class FolderLock {
public:
    FolderLock(const QString& path, int operation) {
        const QString folder = QFileInfo(path).absolutePath();
        fd_ = UniqueFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd_)
            PlatformFileError::throwLast(folder, QStringLiteral("open"));
        while (::flock(fd_.get(), operation) != 0) {
            if (errno != EINTR)
                PlatformFileError::throwLast(folder, QStringLiteral("flock"));
        }
    }

private:
    UniqueFd fd_;
};

} // namespace

QByteArray SystemVaultFileCoordinator::reading(const QString& path, ReadingOptions, const ReadingAccessor& accessor) {
    // Options have no meaning for a flock: every read takes the shared lock.
    const FolderLock lock(path, LOCK_SH);
    return accessor(path);
}

void SystemVaultFileCoordinator::writing(const QString& path, const WritingAccessor& accessor) {
    const FolderLock lock(path, LOCK_EX);
    accessor(path);
}

} // namespace hortel
