#include "files/ReplacementFile.h"

#include "files/PlatformFileError.h"
#include "files/StaleTemporaryFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace hortel::localfile {

namespace {

void syncFolder(const QString& folder) {
    const UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        PlatformFileError::throwLast(folder, QStringLiteral("open"));
    // Some file systems cannot sync a folder at all; the rename is done by then and nothing better is possible.
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        PlatformFileError::throwLast(folder, QStringLiteral("fsync"));
}

} // namespace

ReplacementFile::ReplacementFile(const QString& target) {
    const QFileInfo info(target);
    target_ = target;
    nativeTarget_ = QFile::encodeName(info.absoluteFilePath());
    folder_ = info.absolutePath();
    nativePath_ = temporaryTemplate(folder_, info.fileName());
    // mkostemp creates the file with O_EXCL and mode 0600 (narrowed further by the umask only).
    fd_ = UniqueFd(::mkostemp(nativePath_.data(), O_CLOEXEC));
    if (!fd_)
        PlatformFileError::throwLast(target, QStringLiteral("mkostemp"));
    path_ = QFile::decodeName(nativePath_);
    if (::fchmod(fd_.get(), S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        // The destructor does not run for an object that was never made.
        ::unlink(nativePath_.constData());
        throw PlatformFileError(error, path_, QStringLiteral("fchmod"));
    }
}

ReplacementFile::~ReplacementFile() {
    if (!nativePath_.isEmpty())
        ::unlink(nativePath_.constData());
}

void ReplacementFile::commit() {
    if (::fsync(fd_.get()) != 0)
        PlatformFileError::throwLast(path_, QStringLiteral("fsync"));
    // close can report a failed write-back on network file systems.
    if (::close(fd_.release()) != 0)
        PlatformFileError::throwLast(path_, QStringLiteral("close"));
    if (::rename(nativePath_.constData(), nativeTarget_.constData()) != 0)
        PlatformFileError::throwLast(target_, QStringLiteral("rename"));
    nativePath_.clear();
    syncFolder(folder_);
}

} // namespace hortel::localfile
