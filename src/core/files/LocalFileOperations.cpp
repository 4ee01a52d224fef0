#include "files/LocalFileOperations.h"

#include "files/PlatformFileError.h"
#include "files/ReplacementFile.h"
#include "files/UniqueFd.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace hortel::localfile {

namespace {

// Our folders are closed to other users: nobody else can list them or hold a lock on them.
constexpr mode_t privateFolderMode = S_IRWXU;

// Makes the folder owner-only (0700) with every missing folder above it; false when it existed already.
bool makeFolder(const QString& absolute) {
    const QByteArray native = QFile::encodeName(absolute);
    if (::mkdir(native.constData(), privateFolderMode) == 0)
        return true;
    if (errno == ENOENT) {
        const QString parent = QFileInfo(absolute).absolutePath();
        if (parent == absolute)
            PlatformFileError::throwLast(absolute, QStringLiteral("mkdir"));
        makeFolder(parent);
        if (::mkdir(native.constData(), privateFolderMode) == 0)
            return true;
    }
    if (errno != EEXIST)
        PlatformFileError::throwLast(absolute, QStringLiteral("mkdir"));
    return false;
}

} // namespace

void writeAll(int fd, const QByteArray& bytes, const QString& path) {
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            PlatformFileError::throwLast(path, QStringLiteral("write"));
        }
        next += written;
        left -= written;
    }
}

void writeAtomically(const QByteArray& bytes, const QString& path) {
    ReplacementFile file(path);
    writeAll(file.descriptor(), bytes, file.path());
    file.commit();
}

void createDirectory(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (makeFolder(absolute))
        return;
    // The folder was there already: it holds our files too, so close it to others if it is ours.
    const UniqueFd fd(::open(QFile::encodeName(absolute).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        // Something else than a folder (perhaps made by another process just now) will not do.
        if (errno == ENOTDIR)
            throw PlatformFileError(EEXIST, absolute, QStringLiteral("mkdir"));
        PlatformFileError::throwLast(absolute, QStringLiteral("open"));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        PlatformFileError::throwLast(absolute, QStringLiteral("fstat"));
    // A folder of another user is never changed, whatever our rights.
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) == 0)
        return;
    if (::fchmod(fd.get(), status.st_mode & 0700) != 0)
        PlatformFileError::throwLast(absolute, QStringLiteral("fchmod"));
}

} // namespace hortel::localfile
