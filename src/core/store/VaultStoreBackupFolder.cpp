/*
 * Grants and checks access to the backup folder. prepareBackupAccess restores the stored bookmark
 * at most once, and from then on rethrows any recorded access failure on every call.
 * restoreBackupBookmark resolves the bookmark and verifies the folder inside its scope before
 * adopting it.
 */
#include "store/VaultStore.h"

#include "model/HortelError.h"
#include "store/VaultStoreInternals.h"

namespace hortel {

QString VaultStore::normalizedPath(const QString& path) {
    // Absolute, cleaned and NFC-normalized, so precomposed and decomposed spellings of the same
    // path compare equal.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).normalized(QString::NormalizationForm_C);
}

void VaultStore::prepareBackupAccess() {
    if (!backupBookmarkPrepared_) {
        // Set before the restore, so a restore that fails is never retried by later calls.
        backupBookmarkPrepared_ = true;
        // An already open scope needs no restore.
        if (!bookmarkScopeURL_)
            restoreBackupBookmark();
    }
    // A failed restore stays until a new grant.
    if (cloudAccessError_)
        std::rethrow_exception(cloudAccessError_);
}

QByteArray VaultStore::readRequired(const QString& path, const QString& stage) {
    // A failed read carries its stage and path.
    return atStage(stage, path, [&] { return reading(path, [&] { return files_.read(path); }); });
}

void VaultStore::verifyBackupFolder(const QString& path) {
    // Empty, relative or non-directory paths are rejected as an invalid backup; a path is accepted
    // only when it matches the known folder by normalized path or by directory identity.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        throw HortelError::invalidBackup();
    const VaultDirectoryIdentity identity = files_.directoryIdentity(path);
    if (!identity.isDirectory)
        throw HortelError::invalidBackup();
    if (normalizedPath(path) == normalizedPath(knownBackupDirectory_))
        return;
    // Another path to the same folder, such as another mount point, is the same folder.
    const VaultDirectoryIdentity known = files_.directoryIdentity(knownBackupDirectory_);
    if (!VaultDirectoryIdentity::sameDirectory(known, identity))
        throw HortelError::invalidBackup();
}

void VaultStore::restoreBackupBookmark() {
    const std::optional<QByteArray> bookmark = preferences_->bookmark();
    // No stored bookmark is no error; access simply stays unrestored.
    if (!bookmark)
        return;
    try {
        const QString folder = atStage(QStringLiteral("Cloudzugriff: Ordnerfreigabe auflösen"), knownBackupDirectory_,
                                       [&] { return bookmarkAccess_.resolve(*bookmark); });
        atStage(QStringLiteral("Cloudzugriff: freigegebenen Ordner prüfen"), folder,
                [&] { withScope(folder, [&] { verifyBackupFolder(folder); }); });
        // Both are set only after verification succeeded.
        backupDirectory_ = folder;
        bookmarkScopeURL_ = folder;
    } catch (...) {
        // The stored bookmark stays; only a new grant replaces it.
        cloudAccessError_ = std::current_exception();
    }
}

} // namespace hortel
