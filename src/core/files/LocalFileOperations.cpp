#include "files/LocalFileOperations.h"

#include "files/PlatformFileError.h"
#include "files/StaleTemporaryFiles.h"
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

// Removes the temporary file unless it was renamed into place.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(QByteArray path) : path_(std::move(path)) {}
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    ~TemporaryFileGuard() {
        if (!path_.isEmpty())
            ::unlink(path_.constData());
    }
    void dismiss() { path_.clear(); }

private:
    QByteArray path_;
};

void syncFolder(const QString& folder) {
    const UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        PlatformFileError::throwLast(folder, QStringLiteral("open"));
    // Some file systems cannot sync a folder at all; the rename is done by then and nothing better is possible.
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        PlatformFileError::throwLast(folder, QStringLiteral("fsync"));
}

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
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QByteArray targetPath = QFile::encodeName(target.absoluteFilePath());
    QByteArray temporaryPath = temporaryTemplate(folder, target.fileName());

    // mkostemp creates the file with O_EXCL and mode 0600 (narrowed further by the umask only).
    UniqueFd fd(::mkostemp(temporaryPath.data(), O_CLOEXEC));
    if (!fd)
        PlatformFileError::throwLast(path, QStringLiteral("mkostemp"));
    TemporaryFileGuard guard(temporaryPath);
    const QString temporary = QFile::decodeName(temporaryPath);

    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
        PlatformFileError::throwLast(temporary, QStringLiteral("fchmod"));
    writeAll(fd.get(), bytes, temporary);
    if (::fsync(fd.get()) != 0)
        PlatformFileError::throwLast(temporary, QStringLiteral("fsync"));
    // close can report a failed write-back on network file systems.
    if (::close(fd.release()) != 0)
        PlatformFileError::throwLast(temporary, QStringLiteral("close"));
    if (::rename(temporaryPath.constData(), targetPath.constData()) != 0)
        PlatformFileError::throwLast(path, QStringLiteral("rename"));
    guard.dismiss();
    syncFolder(folder);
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
