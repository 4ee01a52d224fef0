#pragma once

#include "files/VaultDirectoryIdentity.h"
#include "files/VaultFileAccess.h"
#include "files/VaultFileLock.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace hortel {

// The demonstration's disk: the vault file and the latest rescue copy, kept in memory only. Every path must lie
// inside a root folder that exists only as a name; nothing outside it can be read, written or inspected, and no
// other file inside it can be written. Shared by reference: the file access it hands out keeps it alive.
class DiduvOvavMemoryStorage final : public std::enable_shared_from_this<DiduvOvavMemoryStorage> {
public:
    static std::shared_ptr<DiduvOvavMemoryStorage> make(const QString& root, const QString& current,
                                                        QString rescuePrefix);

    // The file access over this storage, with a pass-through coordinator and the save lock held in memory.
    VaultFileAccess access();
    // 0, 1 or 2: the vault file and the rescue copy, each when present.
    int slotCount() const;
    // Drops both files.
    void clear();

    // Refusals are PlatformFileError: EACCES from "open" outside the root (any operation), ENOENT for a file
    // that holds nothing, EACCES from "write" for a name inside the root that is not ours to write.
    QByteArray read(const QString& path) const;
    // More than the envelope limit is HortelError::invalidBackup.
    void write(const QByteArray& bytes, const QString& path);
    // Folders are not recorded: every folder inside the root exists.
    void createDirectory(const QString& path) const;
    // The same identity for every location inside the root: a directory without identifiers.
    VaultDirectoryIdentity directoryIdentity(const QString& path) const;

    DiduvOvavMemoryStorage(const QString& root, const QString& current, QString rescuePrefix);

private:
    struct RescueCopy {
        QString path;
        QByteArray data;
    };

    // The standardised path, when it lies inside the root; the confinement check of every operation.
    QString confined(const QString& path) const;
    bool isRescueCopy(const QString& standardised) const;

    const QString root_;
    const QString current_;
    const QString rescuePrefix_;
    const ProcessFileLocks locks_;

    mutable std::mutex mutex_;
    std::optional<QByteArray> envelope_;
    std::optional<RescueCopy> rescue_;
};

} // namespace hortel
