/*
 * Confines file work to paths below one root folder. Each path is walked one component at a time
 * from a descriptor on the root, and every folder is opened with O_NOFOLLOW, so no symbolic link
 * or non-folder is passed through. The root descriptor is opened at construction and stays empty
 * while the root does not exist; createDirectories makes the root and opens it again.
 * componentsBelow checks the path's shape before openFolders, verifyDescendant or typeOf touch
 * descriptors. Shape and type refusals are thrown as VaultAccessFailure around
 * VaultSyncError::invalid, and system errors as PlatformFileError.
 */
#include "folder-transport/SyncFolderRoot.h"

#include "files/LocalFileOperations.h"
#include "files/PlatformFileError.h"
#include "files/VaultAccessFailure.h"
#include "sync-model/VaultSyncError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace hortel {

namespace {

// Folders made here are rwx for the owner only, before the umask.
constexpr mode_t privateFolderMode = S_IRWXU;

[[noreturn]] void refuse(const QString& stage, const QString& path) {
    throw VaultAccessFailure(stage, path, std::make_exception_ptr(VaultSyncError::invalid()));
}

[[noreturn]] void refuseLink(const QString& path) {
    refuse(QStringLiteral("Synchronisation: symbolischen Unterpfad ablehnen"), path);
}

[[noreturn]] void refuseNonFolder(const QString& path) {
    refuse(QStringLiteral("Synchronisation: Unterordner prüfen"), path);
}

QByteArray native(const QString& name) {
    return QFile::encodeName(name);
}

} // namespace

SyncFolderRoot::SyncFolderRoot(const QString& path) : path_(path) {
    // Dropping trailing slashes keeps the prefix test exact: "/data/sync//" becomes "/data/sync",
    // while "/" stays.
    while (path_.size() > 1 && path_.endsWith(QLatin1Char('/')))
        path_.chop(1);
    open();
}

void SyncFolderRoot::open() {
    // A missing root leaves fd_ empty instead of throwing, so the object can exist before its
    // folder.
    fd_ = UniqueFd(::open(native(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!fd_ && errno != ENOENT)
        PlatformFileError::throwLast(path_, QStringLiteral("open"));
}

QStringList SyncFolderRoot::componentsBelow(const QString& path) const {
    // Example: root "/data/sync" and path "/data/sync/a/b" give ["a","b"]; "/data/syncx/a" and
    // "/data/sync" itself are refused. Root "/" keeps "/" as prefix rather than "//".
    const QString prefix = path_ == QLatin1String("/") ? path_ : path_ + QLatin1Char('/');
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        refuse(QStringLiteral("Synchronisation: Unterpfad prüfen"), path);
    const QStringList components = path.mid(prefix.size()).split(QLatin1Char('/'));
    for (const QString& component : components) {
        // Empty components come from doubled or trailing slashes; "." and ".." would step back
        // through or out of the tree.
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            refuse(QStringLiteral("Synchronisation: Unterpfad prüfen"), path);
    }
    return components;
}

UniqueFd SyncFolderRoot::openFolders(const QStringList& components, qsizetype count, bool create) const {
    if (!fd_)
        throw PlatformFileError(ENOENT, path_, QStringLiteral("open"));
    // Works on a duplicate, so that replacing folder with each child closes only the copies and
    // never fd_.
    UniqueFd folder(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!folder)
        PlatformFileError::throwLast(path_, QStringLiteral("dup"));
    QString current = path_;
    for (qsizetype i = 0; i < count; ++i) {
        current += QLatin1Char('/') + components[i];
        const QByteArray name = native(components[i]);
        // EEXIST is accepted so that folders already there are reused; openat then settles whether
        // the entry is a folder and not a link.
        if (create && ::mkdirat(folder.get(), name.constData(), privateFolderMode) != 0 && errno != EEXIST)
            PlatformFileError::throwLast(current, QStringLiteral("mkdir"));
        UniqueFd next(
            ::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!next) {
            if (errno == ELOOP)
                refuseLink(current);
            // ENOTDIR can also come from a link, so lstat decides between the link refusal and the
            // non-folder refusal.
            if (errno == ENOTDIR) {
                struct stat status {};
                if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(status.st_mode))
                    refuseLink(current);
                refuseNonFolder(current);
            }
            PlatformFileError::throwLast(current, QStringLiteral("open"));
        }
        folder = std::move(next);
    }
    return folder;
}

void SyncFolderRoot::verifyDescendant(const QString& path, Kind kind) const {
    // The shape check runs first, so a malformed path is refused even without a root; a missing
    // root means nothing below it exists to check.
    const QStringList components = componentsBelow(path);
    if (!fd_)
        return;
    UniqueFd folder(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!folder)
        PlatformFileError::throwLast(path_, QStringLiteral("dup"));
    QString current = path_;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        current += QLatin1Char('/') + components[i];
        const QByteArray name = native(components[i]);
        struct stat status {};
        // Each component is looked at with lstat before it is opened, so a link or a wrong type is
        // reported as such.
        if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // The rest of the path does not exist yet.
            if (errno == ENOENT)
                return;
            PlatformFileError::throwLast(current, QStringLiteral("lstat"));
        }
        if (S_ISLNK(status.st_mode))
            refuseLink(current);
        // Every component before the last must be a folder. The last must be a folder for
        // Kind::directory, and a regular file for Kind::regularFile; for any other kind, any type
        // but a link passes.
        if ((!last || kind == Kind::directory) && !S_ISDIR(status.st_mode))
            refuseNonFolder(current);
        if (last && kind == Kind::regularFile && !S_ISREG(status.st_mode))
            refuse(QStringLiteral("Synchronisation: reguläre Datei prüfen"), current);
        if (last)
            return;
        UniqueFd next(
            ::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!next) {
            // The folder vanished between lstat and open; this counts like a path not yet made.
            if (errno == ENOENT)
                return;
            if (errno == ELOOP)
                refuseLink(current);
            if (errno == ENOTDIR)
                refuseNonFolder(current);
            PlatformFileError::throwLast(current, QStringLiteral("open"));
        }
        folder = std::move(next);
    }
}

std::optional<mode_t> SyncFolderRoot::typeOf(const QString& path) const {
    std::optional<Parent> parent;
    try {
        parent.emplace(openParent(path));
    } catch (const PlatformFileError& error) {
        // A missing root or a missing folder on the way both surface as ENOENT and mean no item.
        if (error.errorNumber() == ENOENT)
            return std::nullopt;
        throw;
    }
    struct stat status {};
    if (::fstatat(parent->fd.get(), native(parent->name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        PlatformFileError::throwLast(path, QStringLiteral("lstat"));
    }
    // Only the file-type bits are kept, so callers compare with S_IFDIR, S_IFREG or S_IFLNK; a
    // link reports as a link.
    return status.st_mode & S_IFMT;
}

SyncFolderRoot::Parent SyncFolderRoot::openParent(const QString& path) const {
    const QStringList components = componentsBelow(path);
    // componentsBelow never returns an empty list, so back() and size() - 1 are valid; a direct
    // child opens no folder and gets a duplicate of the root.
    return Parent{openFolders(components, components.size() - 1, false), components.back()};
}

UniqueFd SyncFolderRoot::openDirectory(const QString& path) const {
    const QStringList components = componentsBelow(path);
    return openFolders(components, components.size(), false);
}

void SyncFolderRoot::createDirectories(const QString& path) {
    const QStringList components = componentsBelow(path);
    // Without a root, the root is made with its missing parents and opened again; openFolders then
    // makes each missing component with mode 0700.
    if (!fd_) {
        localfile::createDirectory(path_);
        open();
    }
    (void)openFolders(components, components.size(), true);
}

} // namespace hortel
