#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace hortel {

// The operations on the bookmark of a granted folder; each can be replaced. A bookmark here is the folder's
// absolute path with the device, inode and incarnation it had when granted (BookmarkedItem): a folder that is no
// longer the same one (replaced, made again at the path with the old inode, moved away, or turned into a
// symbolic link) does not resolve, and the user grants it again.
struct VaultBookmarkAccess {
    // True when access was started and must be balanced by stop.
    using Start = std::function<bool(const QString& path)>;
    using Stop = std::function<void(const QString& path)>;
    using Create = std::function<QByteArray(const QString& path, bool securityScoped)>;
    using Resolve = std::function<QString(const QByteArray& bookmark)>;

    // Every operation left empty takes the system default.
    explicit VaultBookmarkAccess(Start start = {}, Stop stop = {}, Create create = {}, Resolve resolve = {});

    Start start;
    Stop stop;
    Create create;
    Resolve resolve;

    // The system's bookmark of the item at the path, taken after resolving symbolic links once, at the grant.
    // There is no access scope here, so securityScoped changes nothing. Fails with PlatformFileError.
    static QByteArray createBookmark(const QString& path, bool securityScoped);
    // The path of a bookmark whose folder is still the same item. Bytes that are not exactly a bookmark fail with
    // EINVAL; an item that is no longer the same, and a bookmark of an earlier version without an incarnation,
    // with ESTALE; both as PlatformFileError.
    static QString resolveBookmark(const QByteArray& bookmark);
};

} // namespace hortel
