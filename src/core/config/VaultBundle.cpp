#include "config/VaultBundle.h"

#include "files/PlatformFileError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hortel {
namespace {

bool isQtResource(const QString& path) {
    return path.startsWith(QLatin1Char(':'));
}

QByteArray readQtResource(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!QFileInfo(path).isFile())
        throw PlatformFileError(EISDIR, path, QStringLiteral("open"));
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformFileError(ENOENT, path, QStringLiteral("open"));
    return file.read(maxBytes);
}

// Regular files only: a FIFO or device would block or never end.
QByteArray readRegularFile(const QString& path, qint64 maxBytes) {
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        PlatformFileError::throwLast(path, QStringLiteral("open"));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat status {};
    if (::fstat(fd, &status) != 0)
        PlatformFileError::throwLast(path, QStringLiteral("fstat"));
    if (!S_ISREG(status.st_mode))
        throw PlatformFileError(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, path, QStringLiteral("open"));

    QByteArray bytes(maxBytes, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < maxBytes) {
        const ssize_t count = ::read(fd, bytes.data() + filled, size_t(maxBytes - filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            PlatformFileError::throwLast(path, QStringLiteral("read"));
        }
        if (count == 0)
            break;
        filled += count;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace

VaultFolderBundle::VaultFolderBundle(QString folder, std::optional<QString> bundleIdentifier)
    : folder_(std::move(folder)), bundleIdentifier_(std::move(bundleIdentifier)) {}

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
    return info.isFile() ? ResourceKind::regularFile : ResourceKind::other;
}

QByteArray VaultFolderBundle::readResource(const QString& name, qint64 maxBytes) const {
    const QString path = pathOf(name);
    if (path.isEmpty())
        throw PlatformFileError(ENOENT, name, QStringLiteral("open"));
    return isQtResource(path) ? readQtResource(path, maxBytes) : readRegularFile(path, maxBytes);
}

} // namespace hortel
