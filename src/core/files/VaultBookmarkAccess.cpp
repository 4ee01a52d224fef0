#include "files/VaultBookmarkAccess.h"

#include "files/PlatformFileError.h"
#include "foundation/Json.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace hortel {

namespace {

const QString devicePart = QStringLiteral("device");
const QString inodePart = QStringLiteral("inode");
const QString pathPart = QStringLiteral("path");
// Far above any real bookmark (paths are at most PATH_MAX bytes); checked before parsing.
constexpr qsizetype maximumBookmarkBytes = 3 * PATH_MAX;

QString operation() {
    return QStringLiteral("bookmark");
}

QByteArray encode(const QString& path, quint64 device, quint64 inode) {
    return json::compact(QJsonObject{
        {devicePart, QString::number(device)},
        {inodePart, QString::number(inode)},
        {pathPart, path},
    });
}

struct Bookmark {
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
};

[[noreturn]] void refuse() {
    throw PlatformFileError(EINVAL, QString(), operation());
}

quint64 number(const QJsonObject& object, const QString& key) {
    const QString text = object.value(key).toString();
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 10);
    // Plain decimal digits only: no sign, no spaces, no leading zeros.
    if (!ok || text != QString::number(value))
        refuse();
    return value;
}

Bookmark decode(const QByteArray& bytes) {
    if (bytes.size() > maximumBookmarkBytes)
        refuse();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        refuse();
    const QJsonObject object = document.object();
    if (object.size() != 3 || !object.value(devicePart).isString() || !object.value(inodePart).isString() ||
        !object.value(pathPart).isString())
        refuse();
    Bookmark bookmark{object.value(pathPart).toString(), number(object, devicePart), number(object, inodePart)};
    if (!bookmark.path.startsWith(QLatin1Char('/')) || QDir::cleanPath(bookmark.path) != bookmark.path ||
        bookmark.path.contains(QChar(u'\0')))
        refuse();
    // Exactly the bytes that create writes: no other spelling of the same content.
    if (encode(bookmark.path, bookmark.device, bookmark.inode) != bytes)
        refuse();
    return bookmark;
}

} // namespace

VaultBookmarkAccess::VaultBookmarkAccess(Start start, Stop stop, Create create, Resolve resolve)
    : start(start ? std::move(start) : [](const QString&) { return false; }),
      stop(stop ? std::move(stop) : [](const QString&) {}),
      create(create ? std::move(create) : &VaultBookmarkAccess::createBookmark),
      resolve(resolve ? std::move(resolve) : &VaultBookmarkAccess::resolveBookmark) {}

QByteArray VaultBookmarkAccess::createBookmark(const QString& path, bool) {
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(QFile::encodeName(path).constData(), nullptr),
                                                      std::free);
    if (!real)
        PlatformFileError::throwLast(path, QStringLiteral("realpath"));
    struct stat status {};
    if (::lstat(real.get(), &status) != 0)
        PlatformFileError::throwLast(path, QStringLiteral("lstat"));
    return encode(QFile::decodeName(real.get()), quint64(status.st_dev), quint64(status.st_ino));
}

QString VaultBookmarkAccess::resolveBookmark(const QByteArray& bytes) {
    const Bookmark bookmark = decode(bytes);
    struct stat status {};
    if (::lstat(QFile::encodeName(bookmark.path).constData(), &status) != 0) {
        // Nothing there any more: the folder was moved away or removed.
        if (errno == ENOENT)
            throw PlatformFileError(ESTALE, bookmark.path, operation());
        PlatformFileError::throwLast(bookmark.path, operation());
    }
    // A link is never followed silently, even to the granted folder itself.
    if (S_ISLNK(status.st_mode) || quint64(status.st_dev) != bookmark.device ||
        quint64(status.st_ino) != bookmark.inode)
        throw PlatformFileError(ESTALE, bookmark.path, operation());
    return bookmark.path;
}

} // namespace hortel
