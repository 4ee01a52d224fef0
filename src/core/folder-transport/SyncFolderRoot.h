#pragma once

#include "files/UniqueFd.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace hortel {

// The synchronisation folder, held open by descriptor. Every item below it is reached from that descriptor one
// component at a time, never following a symbolic link, and no component may be empty, "." or "..": nothing
// swapped in on the way (a link, a renamed folder) leads out of the folder, whatever was checked before.
//
// Path-safety failures are VaultAccessFailure with VaultSyncError::invalid underneath; other failures of the
// system are PlatformFileError (ENOENT for a missing item, which the callers treat as missing).
class SyncFolderRoot {
public:
    // What an item must be.
    enum class Kind { directory, regularFile, any };

    // Opens the folder at the path (a trailing slash is ignored). A folder that does not exist yet holds nothing
    // until createDirectories makes it. Fails with PlatformFileError.
    explicit SyncFolderRoot(const QString& path);

    bool exists() const { return bool(fd_); }
    const QString& path() const { return path_; }
    int fd() const { return fd_.get(); }
    // The path of a child of the root or of another path below it.
    QString child(const QString& name) const { return path_ + QLatin1Char('/') + name; }

    // Fails unless the path lies strictly below the root, every component on the way is a folder and not a
    // link, and the last one, where it exists, is of the kind asked for. A missing part ends the check.
    void verifyDescendant(const QString& path, Kind kind) const;
    // The file type (S_IFMT bits) of the item without following a link; nothing when it does not exist.
    std::optional<mode_t> typeOf(const QString& path) const;

    // The open folder that holds the item, and the item's name in it.
    struct Parent {
        UniqueFd fd;
        QString name;
    };
    Parent openParent(const QString& path) const;
    UniqueFd openDirectory(const QString& path) const;
    // Creates the folder and the missing folders above it below the root, and the root itself when it is
    // missing, owner-only (0700). Folders that exist are left as they are.
    void createDirectories(const QString& path);

private:
    void open();
    QStringList componentsBelow(const QString& path) const;
    // Opens the folder named by the first `count` components.
    UniqueFd openFolders(const QStringList& components, qsizetype count, bool create) const;

    QString path_;
    UniqueFd fd_;
};

} // namespace hortel
