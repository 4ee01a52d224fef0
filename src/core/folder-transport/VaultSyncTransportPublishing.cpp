// The bounded listing of one folder of the layout and the write-once publishing of one file.

#include "folder-transport/VaultSyncTransport.h"

#include "files/LocalFileOperations.h"
#include "files/PlatformFileError.h"
#include "files/RegularFile.h"
#include "files/VaultAccessFailure.h"
#include "foundation/UuidText.h"
#include "model/VaultEnvelopeValidation.h"
#include "sync-model/VaultSyncError.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace hortel {

namespace {

// The prefix of the temporary file beside a target; hidden, so that no reader ever lists it.
const QString temporaryPrefix = QStringLiteral(".sync-");

bool isHidden(const char* name) {
    return name[0] == '.';
}

// The bytes of the file in the open folder, or nothing when there is none; bounded like every envelope read.
std::optional<QByteArray> readIfPresent(const SyncFolderRoot::Parent& parent, const QString& path) {
    try {
        return VaultEnvelopeValidation::readOpened(RegularFile::openAt(parent.fd.get(), parent.name, path));
    } catch (const PlatformFileError& error) {
        if (error.errorNumber() == ENOENT)
            return std::nullopt;
        throw;
    }
}

// Removes the temporary file on every way out; after a successful move there is nothing left to remove.
class TemporaryFile {
public:
    TemporaryFile(int folderFd, QString name) : folderFd_(folderFd), name_(QFile::encodeName(name)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { ::unlinkat(folderFd_, name_.constData(), 0); }

    const char* name() const { return name_.constData(); }

private:
    int folderFd_;
    QByteArray name_;
};

// A new owner-only file with the bytes, synced; never an item that exists already, never through a link.
void createWith(const TemporaryFile& temporary, int folderFd, const QByteArray& bytes, const QString& path) {
    UniqueFd fd(
        ::openat(folderFd, temporary.name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!fd)
        PlatformFileError::throwLast(path, QStringLiteral("open"));
    // The umask can only narrow the mode; this states it whatever it is.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
        PlatformFileError::throwLast(path, QStringLiteral("fchmod"));
    localfile::writeAll(fd.get(), bytes, path);
    if (::fsync(fd.get()) != 0)
        PlatformFileError::throwLast(path, QStringLiteral("fsync"));
    if (::close(fd.release()) != 0)
        PlatformFileError::throwLast(path, QStringLiteral("close"));
}

// Moves the temporary file to the name unless the name exists. A file system without an exclusive rename gets
// a hard link, which never replaces either. False with errno set when the move did not happen.
bool moveWithoutReplacing(int folderFd, const char* from, const char* to) {
    if (::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    return ::linkat(folderFd, from, folderFd, to, 0) == 0;
}

} // namespace

QStringList VaultSyncTransport::children(const QString& directory, const SyncFolderRoot& root, qsizetype limit,
                                         const SyncCancellationPtr& cancellation) const {
    return reportingSystemErrors(QStringLiteral("Synchronisation: Ordner auflisten"), directory, [&]() -> QStringList {
        cancellation->check();
        root.verifyDescendant(directory, SyncFolderRoot::Kind::directory);
        UniqueFd fd;
        try {
            fd = root.openDirectory(directory);
        } catch (const PlatformFileError& error) {
            if (error.errorNumber() == ENOENT)
                return {};
            throw;
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(fd.get()), &::closedir);
        if (!stream)
            PlatformFileError::throwLast(directory, QStringLiteral("opendir"));
        (void)fd.release();

        QStringList names;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(stream.get());
            if (!entry) {
                // A folder removed while it was read yields what was read so far.
                if (errno != 0 && errno != ENOENT)
                    PlatformFileError::throwLast(directory, QStringLiteral("readdir"));
                break;
            }
            if (isHidden(entry->d_name))
                continue;
            cancellation->check();
            names.append(QFile::decodeName(entry->d_name));
            // A folder may hold exactly limit entries; the one after them ends the listing.
            if (names.size() > limit)
                throw VaultSyncError::limit();
        }
        std::sort(names.begin(), names.end());
        QStringList paths;
        paths.reserve(names.size());
        for (const QString& name : std::as_const(names))
            paths.append(directory + QLatin1Char('/') + name);
        return paths;
    });
}

bool VaultSyncTransport::publish(const SyncPendingFile& file, const QString& destination, const SyncFolderRoot& root,
                                 const SyncCancellationPtr& cancellation) const {
    return reportingSystemErrors(QStringLiteral("Synchronisation: verschlüsselte Datei schreiben"), destination, [&] {
        cancellation->check();
        root.verifyDescendant(destination, SyncFolderRoot::Kind::regularFile);
        bool atDestination = false;
        cloudCoordinator_->writing(destination, cancellation, [&](const QString& handedOver) {
            cancellation->check();
            root.verifyDescendant(handedOver, SyncFolderRoot::Kind::regularFile);
            atDestination = handedOver == destination;
            const SyncFolderRoot::Parent parent = root.openParent(handedOver);
            const QByteArray name = QFile::encodeName(parent.name);

            const std::optional<QByteArray> existing = readIfPresent(parent, handedOver);
            cancellation->check();
            if (existing) {
                if (*existing == file.bytes)
                    return;
                throw VaultSyncError::immutableConflict();
            }

            const QString temporaryName = temporaryPrefix + uuidText(QUuid::createUuid());
            const QString temporaryPath = handedOver.left(handedOver.size() - parent.name.size()) + temporaryName;
            const TemporaryFile temporary(parent.fd.get(), temporaryName);
            root.verifyDescendant(temporaryPath, SyncFolderRoot::Kind::regularFile);
            createWith(temporary, parent.fd.get(), file.bytes, temporaryPath);
            cancellation->check();
            root.verifyDescendant(handedOver, SyncFolderRoot::Kind::regularFile);
            if (moveWithoutReplacing(parent.fd.get(), temporary.name(), name.constData())) {
                // The new name lasts only once the folder is on disk; some file systems cannot sync a folder.
                if (::fsync(parent.fd.get()) != 0 && errno != EINVAL)
                    PlatformFileError::throwLast(handedOver, QStringLiteral("fsync"));
                cancellation->check();
                return;
            }
            const PlatformFileError moveError(errno, handedOver, QStringLiteral("rename"));
            // Another writer may have published the same file meanwhile.
            const std::optional<QByteArray> again = readIfPresent(parent, handedOver);
            if (!again)
                throw moveError;
            if (*again != file.bytes)
                throw VaultSyncError::immutableConflict();
            cancellation->check();
        });
        cancellation->check();
        return atDestination;
    });
}

} // namespace hortel
