/*
 * Writes one sealed sync file into a fresh owner-only folder and removes that folder at most once.
 * The constructor checks the size, makes a uniquely named folder under the root, creates the file
 * exclusively and writes every byte. removeAfterCompletion and the destructor share one
 * mutex-guarded flag, so whichever runs first deletes the tree and any later call just returns.
 */
#include "cloudkit/CloudKitCipherAsset.h"

#include "cloudkit/CloudKitCipherError.h"
#include "files/PlatformFileError.h"
#include "files/UniqueFd.h"
#include "sync-model/SyncCommitCodec.h"

#include <QDir>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hortel {
namespace {

void removeTree(const QString& directory) noexcept {
    try {
        QDir(directory).removeRecursively();
    } catch (...) {
        // A folder that cannot be removed is left behind; nothing else depends on it.
    }
}

// Loops until every byte is written: a short write moves the offset on, EINTR retries, and an
// error or a zero-byte write reports failure.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 1)
            return false;
        offset += written;
    }
    return true;
}

} // namespace

CloudKitCipherAsset::CloudKitCipherAsset(const QByteArray& bytes, const QString& temporaryRoot) {
    if (bytes.isEmpty() || bytes.size() > SyncCommitCodec::maximumBytes)
        throw CloudKitCipherError::bounds();
    // A root given as "/tmp" or as "/tmp/" both lead to "/tmp/vault-cipher-<UUID>", with no
    // doubled slash.
    const QString root = temporaryRoot.endsWith(QLatin1Char('/')) ? temporaryRoot : temporaryRoot + QLatin1Char('/');
    const QString name = QStringLiteral("vault-cipher-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString directory = root + name;
    const QByteArray directoryPath = QFile::encodeName(directory);
    if (::mkdir(directoryPath.constData(), 0700) != 0)
        PlatformFileError::throwLast(directory, QStringLiteral("mkdir"));
    // From here on the folder is ours: the destructor removes it on every way out.
    directory_ = directory;
    path_ = directory + QStringLiteral("/cipher.asset");
    // O_EXCL and O_NOFOLLOW refuse a file or link already sitting at the path, so only a file made
    // here is written.
    UniqueFd fd(
        ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        removeAfterCompletion();
        throw CloudKitCipherError::unavailable();
    }
    if (!writeAll(fd.get(), bytes)) {
        // The descriptor is closed before its folder is removed.
        fd.reset();
        removeAfterCompletion();
        throw CloudKitCipherError::unavailable();
    }
}

CloudKitCipherAsset::~CloudKitCipherAsset() {
    removeAfterCompletion();
}

void CloudKitCipherAsset::removeAfterCompletion() noexcept {
    std::lock_guard lock(mutex_);
    if (removed_ || directory_.isEmpty())
        return;
    removed_ = true;
    removeTree(directory_);
}

} // namespace hortel
