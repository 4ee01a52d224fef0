/*
 * Serves named resources from one folder, on disk or in the Qt resource system. Both lookups first
 * pass the name through pathOf, which refuses anything but a plain file name, so no name reaches
 * outside the folder; a refused name reads as missing or throws ENOENT. Reading then branches on
 * the path: a Qt resource goes through QFile, a real file through RegularFile with links followed.
 */
#include "config/VaultBundle.h"

#include "files/PlatformFileError.h"
#include "files/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace hortel {
namespace {

// Qt resource paths start with ':', as in ":/config"; the folder alone decides this, since names
// cannot contain '/'.
bool isQtResource(const QString& path) {
    return path.startsWith(QLatin1Char(':'));
}

QByteArray readQtResource(const QString& path, qint64 maxBytes) {
    QFile file(path);
    // Checked before opening so that a directory is refused with EISDIR; a failed open is reported
    // as ENOENT.
    if (!QFileInfo(path).isFile())
        throw PlatformFileError(EISDIR, path, QStringLiteral("open"));
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformFileError(ENOENT, path, QStringLiteral("open"));
    // Returns at most maxBytes, fewer when the resource ends sooner.
    return file.read(maxBytes);
}

} // namespace

VaultFolderBundle::VaultFolderBundle(QString folder, std::optional<QString> bundleIdentifier)
    : folder_(std::move(folder)), bundleIdentifier_(std::move(bundleIdentifier)) {}

// E.g. folder ":/config" with name "a.json" gives ":/config/a.json"; "", ".", "..", "x/y" or a
// name with a zero character give an empty path.
QString VaultFolderBundle::pathOf(const QString& name) const {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return {};
    return folder_.endsWith(QLatin1Char('/')) ? folder_ + name : folder_ + QLatin1Char('/') + name;
}

VaultBundle::ResourceKind VaultFolderBundle::resourceKind(const QString& name) const {
    const QString path = pathOf(name);
    if (path.isEmpty())
        return ResourceKind::missing;
    const QFileInfo info(path);
    if (!info.exists())
        return ResourceKind::missing;
    if (info.isDir())
        return ResourceKind::directory;
    // Something that exists but is neither a directory nor a regular file, such as a socket, is
    // other.
    return info.isFile() ? ResourceKind::regularFile : ResourceKind::other;
}

QByteArray VaultFolderBundle::readResource(const QString& name, qint64 maxBytes) const {
    const QString path = pathOf(name);
    if (path.isEmpty())
        throw PlatformFileError(ENOENT, name, QStringLiteral("open"));
    if (isQtResource(path))
        return readQtResource(path, maxBytes);
    // The bundle's own folder: a link inside it is followed.
    return RegularFile::open(path, RegularFile::Links::follow).readAtMost(maxBytes);
}

} // namespace hortel
