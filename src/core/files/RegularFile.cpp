/*
 * Each open funnels its descriptor into opened, which refuses anything but a regular file and
 * records the size fstat gives. readAtMost then reads in a loop, sizing its buffer from that
 * recorded size.
 */
#include "files/RegularFile.h"

#include "files/PlatformFileError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hortel {

RegularFile RegularFile::open(const QString& path, Links links) {
    // Links::follow only drops O_NOFOLLOW; the regular-file check still applies to the link's
    // target.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    return opened(UniqueFd(::open(QFile::encodeName(path).constData(), flags)), path);
}

RegularFile RegularFile::openAt(int folderFd, const QString& name, const QString& path) {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
    return opened(UniqueFd(::openat(folderFd, QFile::encodeName(name).constData(), flags)), path);
}

RegularFile RegularFile::opened(UniqueFd fd, const QString& path) {
    if (!fd)
        PlatformFileError::throwLast(path, QStringLiteral("open"));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        PlatformFileError::throwLast(path, QStringLiteral("fstat"));
    if (!S_ISREG(status.st_mode))
        throw PlatformFileError(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, path, QStringLiteral("open"));
    return RegularFile(path, std::move(fd), qint64(status.st_size));
}

QByteArray RegularFile::readAtMost(qint64 maxBytes) {
    // The buffer starts at the size fstat reported (plus one byte to see the end) and only grows if the file did.
    QByteArray bytes(qsizetype(std::clamp<qint64>(size_ + 1, 0, maxBytes)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < maxBytes) {
        if (done == bytes.size())
            bytes.resize(qsizetype(maxBytes));
        const ssize_t got = ::read(fd_.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            PlatformFileError::throwLast(path_, QStringLiteral("read"));
        }
        if (got == 0)
            break;
        done += got;
    }
    // The buffer shrinks to the bytes actually read, which may be fewer than the recorded size if
    // the file shrank.
    bytes.truncate(qsizetype(done));
    return bytes;
}

} // namespace hortel
