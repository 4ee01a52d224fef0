#include "files/VaultBookmarkAccess.h"

#include "files/BookmarkedItem.h"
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
#include <optional>

namespace hortel {

namespace {

const QString devicePart = QStringLiteral("device");
const QString incarnationPart = QStringLiteral("incarnation");
const QString inodePart = QStringLiteral("inode");
const QString pathPart = QStringLiteral("path");
// Far above any real bookmark (paths are at most PATH_MAX bytes); checked before parsing.
constexpr qsizetype maximumBookmarkBytes = 3 * PATH_MAX;

QString operation() {
    return QStringLiteral("bookmark");
}

struct Bookmark {
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    // Absent in the bookmarks of earlier versions, which kept only device and inode.
    std::optional<QString> incarnation;
};

QByteArray encode(const Bookmark& bookmark) {
    QJsonObject object{
        {devicePart, QString::number(bookmark.device)},
        {inodePart, QString::number(bookmark.inode)},
        {pathPart, bookmark.path},
    };
    if (bookmark.incarnation)
        object.insert(incarnationPart, *bookmark.incarnation);
    return json::compact(object);
}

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
    const bool hasIncarnation = object.contains(incarnationPart);
    if (object.size() != (hasIncarnation ? 4 : 3) || !object.value(devicePart).isString() ||
        !object.value(inodePart).isString() || !object.value(pathPart).isString() ||
        (hasIncarnation && !BookmarkedItem::isIncarnation(object.value(incarnationPart).toString())))
        refuse();
    Bookmark bookmark{object.value(pathPart).toString(), number(object, devicePart), number(object, inodePart),
                      std::nullopt};
    if (hasIncarnation)
        bookmark.incarnation = object.value(incarnationPart).toString();
    if (!bookmark.path.startsWith(QLatin1Char('/')) || QDir::cleanPath(bookmark.path) != bookmark.path ||
        bookmark.path.contains(QChar(u'\0')))
        refuse();
    // Exactly the bytes that create writes: no other spelling of the same content.
    if (encode(bookmark) != bytes)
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
    const QString realPath = QFile::decodeName(real.get());
    const BookmarkedItem item = BookmarkedItem::at(realPath);
    return encode(Bookmark{realPath, item.device, item.inode, item.incarnation});
}

QString VaultBookmarkAccess::resolveBookmark(const QByteArray& bytes) {
    const Bookmark bookmark = decode(bytes);
    // Without an incarnation a folder made again at the path cannot be told from the granted one: grant again.
    if (!bookmark.incarnation)
        throw PlatformFileError(ESTALE, bookmark.path, operation());
    BookmarkedItem item;
    try {
        item = BookmarkedItem::at(bookmark.path);
    } catch (const PlatformFileError& error) {
        // Nothing there any more: the folder was moved away or removed.
        if (error.errorNumber() == ENOENT)
            throw PlatformFileError(ESTALE, bookmark.path, operation());
        throw;
    }
    // A link is never followed silently, even to the granted folder itself.
    if (item.isLink || item.device != bookmark.device || item.inode != bookmark.inode ||
        item.incarnation != *bookmark.incarnation)
        throw PlatformFileError(ESTALE, bookmark.path, operation());
    return bookmark.path;
}

} // namespace hortel
