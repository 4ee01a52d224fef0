/*
 * Keeps the vault file and the newest rescue copy in memory, and gives the store a VaultFileAccess
 * whose callbacks reach read, write, createDirectory, directoryIdentity and an in-process lock
 * table. Each operation first passes confined, which standardises the path and refuses anything
 * outside the root. Only after that check is the mutex taken over the stored bytes.
 */
#include "shell/DiduvOvavMemoryStorage.h"

#include "files/PlatformFileError.h"
#include "foundation/UuidText.h"
#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"
#include "shell/DiduvOvavPassThroughCoordinator.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace hortel {

namespace {

// "." and ".." resolved, repeated separators collapsed, no trailing separator.
QString standardised(const QString& path) {
    // cleanPath works on the string alone and never consults the real disk: "/r/a/../b//" becomes
    // "/r/b".
    return QDir::cleanPath(path);
}

QString parentOf(const QString& standardisedPath) {
    // The folder part of the path: "/r/x.json" gives "/r". It keeps rescue copies beside the vault
    // file.
    return QFileInfo(standardisedPath).path();
}

} // namespace

std::shared_ptr<DiduvOvavMemoryStorage> DiduvOvavMemoryStorage::make(const QString& root, const QString& current,
                                                                     QString rescuePrefix) {
    return std::make_shared<DiduvOvavMemoryStorage>(root, current, std::move(rescuePrefix));
}

DiduvOvavMemoryStorage::DiduvOvavMemoryStorage(const QString& root, const QString& current, QString rescuePrefix)
    : root_(standardised(root)), current_(standardised(current)), rescuePrefix_(std::move(rescuePrefix)) {}

VaultFileAccess DiduvOvavMemoryStorage::access() {
    // shared_from_this needs the object to be owned by a shared_ptr, as make provides; otherwise
    // it throws std::bad_weak_ptr. Each callback holds that pointer, so the storage lives as long
    // as the store that uses it.
    const std::shared_ptr<DiduvOvavMemoryStorage> self = shared_from_this();
    return VaultFileAccess(
        std::make_shared<DiduvOvavPassThroughCoordinator>(), [self](const QString& path) { return self->read(path); },
        [self](const QByteArray& bytes, const QString& path) { self->write(bytes, path); },
        [self](const QString& path) { self->createDirectory(path); },
        [self](const QString& path) { return self->directoryIdentity(path); },
        [self](const QString& vaultFilePath, LockWait wait) {
            // The lock receives the standardised path, so two spellings of one file reach it as
            // the same string.
            return self->locks_.lock(self->confined(vaultFilePath), wait);
        });
}

QString DiduvOvavMemoryStorage::confined(const QString& path) const {
    // Only absolute paths are file locations; a sibling whose name merely extends the root's is outside.
    if (QDir::isAbsolutePath(path)) {
        const QString p = standardised(path);
        // With root "/m/r": "/m/r/v.json" passes, but "/m/r2/v.json" starts with "/m/r" and not
        // with "/m/r/", so it is refused.
        if (p == root_ || p.startsWith(root_ + QLatin1Char('/')))
            return p;
    }
    throw PlatformFileError(EACCES, path, QStringLiteral("open"));
}

int DiduvOvavMemoryStorage::slotCount() const {
    const std::lock_guard guard(mutex_);
    return (envelope_ ? 1 : 0) + (rescue_ ? 1 : 0);
}

void DiduvOvavMemoryStorage::clear() {
    const std::lock_guard guard(mutex_);
    envelope_.reset();
    rescue_.reset();
}

QByteArray DiduvOvavMemoryStorage::read(const QString& path) const {
    const QString p = confined(path);
    const std::lock_guard guard(mutex_);
    if (p == current_ && envelope_)
        return *envelope_;
    if (rescue_ && rescue_->path == p)
        return rescue_->data;
    throw PlatformFileError(ENOENT, path, QStringLiteral("open"));
}

void DiduvOvavMemoryStorage::write(const QByteArray& bytes, const QString& path) {
    const QString p = confined(path);
    // The size is checked before any state changes, so an oversized write leaves both files as
    // they were.
    if (bytes.size() > VaultEnvelopeValidation::maximumFileBytes)
        throw HortelError::invalidBackup();
    // Worked out before the mutex is taken; it reads only constant members.
    const bool rescueCopy = p != current_ && isRescueCopy(p);
    const std::lock_guard guard(mutex_);
    if (p == current_)
        envelope_ = bytes;
    else if (rescueCopy)
        rescue_ = RescueCopy{p, bytes}; // only the latest copy remains
    else
        throw PlatformFileError(EACCES, path, QStringLiteral("write"));
}

// The store's rescue copies: the prefix, a UUID and ".json", directly in the vault file's folder.
bool DiduvOvavMemoryStorage::isRescueCopy(const QString& p) const {
    if (parentOf(p) != parentOf(current_))
        return false;
    const QString name = QFileInfo(p).fileName();
    const QLatin1String suffix(".json");
    if (!name.startsWith(rescuePrefix_) || !name.endsWith(suffix))
        return false;
    // This is negative when prefix and suffix overlap. Prefix "a.json" with name "a.json" gives 6
    // - 6 - 5 = -5, and the name is refused.
    const qsizetype middle = name.size() - rescuePrefix_.size() - suffix.size();
    return middle >= 0 && parseUuidText(QStringView(name).mid(rescuePrefix_.size(), middle)).has_value();
}

void DiduvOvavMemoryStorage::createDirectory(const QString& path) const {
    // Only the confinement check: it throws outside the root and records nothing inside it.
    confined(path);
}

VaultDirectoryIdentity DiduvOvavMemoryStorage::directoryIdentity(const QString& path) const {
    confined(path);
    return VaultDirectoryIdentity{true, std::nullopt, std::nullopt};
}

} // namespace hortel
