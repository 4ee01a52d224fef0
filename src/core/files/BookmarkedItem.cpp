/*
 * Pins down the item at a path without following a link. statx supplies the device, inode, type
 * and, where the file system gives one, the birth time. Without a birth time, the item is opened
 * again with O_NOFOLLOW, fstat checks that the descriptor is the item statx saw, and ioctl reads
 * the inode generation. isIncarnation accepts exactly the three texts that at writes.
 */
#include "files/BookmarkedItem.h"

#include "files/PlatformFileError.h"
#include "files/UniqueFd.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace hortel {

namespace {

const QString noIncarnation = QStringLiteral("none");

// The inode generation of the item, read through a descriptor of that very item.
QString generationOf(const QString& path, const BookmarkedItem& item, bool isDirectory) {
    // O_NOFOLLOW makes the open fail if a link has taken the path's place since statx, instead of
    // reaching the link's target; the later device and inode check catches any other swap.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (isDirectory ? O_DIRECTORY : 0);
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), flags));
    if (!fd)
        PlatformFileError::throwLast(path, QStringLiteral("open"));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        PlatformFileError::throwLast(path, QStringLiteral("fstat"));
    // Replaced between the two looks: not the item looked at first.
    if (quint64(status.st_dev) != item.device || quint64(status.st_ino) != item.inode)
        throw PlatformFileError(ESTALE, path, QStringLiteral("open"));
    // The kernel writes an int, whatever the request's declared type.
    int generation = 0;
    if (::ioctl(fd.get(), FS_IOC_GETVERSION, &generation) != 0) {
        // These errno values mean the file system keeps no generation for the item, which counts
        // as no incarnation rather than as a failure.
        if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
            return noIncarnation;
        PlatformFileError::throwLast(path, QStringLiteral("ioctl"));
    }
    // The cast to quint32 keeps the text unsigned, as the pattern demands: an int of -1 becomes
    // "generation:4294967295".
    return QStringLiteral("generation:") + QString::number(quint32(generation));
}

} // namespace

BookmarkedItem BookmarkedItem::at(const QString& path) {
    struct statx status {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0)
        PlatformFileError::throwLast(path, QStringLiteral("statx"));
    BookmarkedItem item{quint64(makedev(status.stx_dev_major, status.stx_dev_minor)), quint64(status.stx_ino),
                        S_ISLNK(status.stx_mode), noIncarnation};
    const bool isDirectory = S_ISDIR(status.stx_mode);
    // Links, FIFOs, devices and sockets keep "none" and are never opened.
    if (!isDirectory && !S_ISREG(status.stx_mode))
        return item;
    // Nanoseconds are padded to nine digits, so 12 seconds and 5 nanoseconds read
    // "birth:12.000000005", one text for one time.
    if (status.stx_mask & STATX_BTIME)
        item.incarnation = QStringLiteral("birth:%1.%2")
                               .arg(qint64(status.stx_btime.tv_sec))
                               .arg(uint(status.stx_btime.tv_nsec), 9, 10, QLatin1Char('0'));
    else
        item.incarnation = generationOf(path, item, isDirectory);
    return item;
}

bool BookmarkedItem::isIncarnation(const QString& text) {
    // Leading zeros and "-0" are refused, so each number has the single form that QString::number
    // writes.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("none|birth:(0|-?[1-9][0-9]*)\\.[0-9]{9}|generation:(0|[1-9][0-9]*)")));
    return pattern.match(text).hasMatch();
}

} // namespace hortel
