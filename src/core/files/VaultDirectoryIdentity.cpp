/*
 * Takes a directory identity from lstat of a path and compares two identities by inode and device.
 */
#include "files/VaultDirectoryIdentity.h"

#include "files/PlatformFileError.h"

#include <QFile>

#include <sys/stat.h>

namespace hortel {

bool VaultDirectoryIdentity::sameDirectory(const VaultDirectoryIdentity& a, const VaultDirectoryIdentity& b) {
    return a.isDirectory && b.isDirectory && a.fileID && b.fileID && a.volumeID && b.volumeID &&
           *a.fileID == *b.fileID && *a.volumeID == *b.volumeID;
}

VaultDirectoryIdentity VaultDirectoryIdentity::ofItem(const QString& path) {
    struct stat status {};
    // lstat rather than stat: a link yields its own inode and device and is not a directory.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        PlatformFileError::throwLast(path, QStringLiteral("lstat"));
    return VaultDirectoryIdentity{S_ISDIR(status.st_mode), quint64(status.st_ino), quint64(status.st_dev)};
}

} // namespace hortel
