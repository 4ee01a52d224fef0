/*
 * Fills every empty VaultFileAccess operation with its system default and routes reads through the
 * coordinator. The stale-temporary removal is chosen from the write that was finally set, because
 * only the system write leaves such files. read gives the bounded read to the coordinator, which
 * may hand over a different path than the one asked for.
 */
#include "files/VaultFileAccess.h"

#include "files/LocalFileOperations.h"
#include "files/PlatformFileError.h"
#include "files/StaleTemporaryFiles.h"
#include "files/SystemVaultFileCoordinator.h"
#include "model/VaultEnvelopeValidation.h"

#include <cerrno>

namespace hortel {

namespace {

// Only the system's write leaves temporary files behind.
VaultFileAccess::RemoveStaleTemporaries removalFor(const VaultFileAccess::Write& write) {
    using SystemWrite = void (*)(const QByteArray&, const QString&);
    // target gives a pointer only when the function holds a plain function pointer of exactly this
    // type; a lambda or bound write gets the no-op removal, even one that calls writeAtomically.
    const SystemWrite* used = write.target<SystemWrite>();
    if (used && *used == &localfile::writeAtomically)
        return &localfile::removeStaleTemporaries;
    return [](const QString&, const std::function<bool(const QString&)>&) {};
}

std::unique_ptr<VaultFileLock> systemLock(const QString& vaultFilePath, LockWait wait) {
    const QString lockFile = vaultfilelock::lockFilePath(vaultFilePath);
    // Never waiting uses a non-blocking flock and may return null; waiting uses the default
    // deadline.
    return wait == LockWait::never ? vaultfilelock::tryExclusive(lockFile) : vaultfilelock::exclusive(lockFile);
}

} // namespace

// Members are set in declaration order, and removeStaleTemporaries comes after write, so
// this->write already holds the chosen write when removalFor inspects it.
VaultFileAccess::VaultFileAccess(std::shared_ptr<VaultFileCoordinating> coordinator, BoundedRead boundedRead,
                                 Write write, CreateDirectory createDirectory,
                                 DirectoryIdentityLookup directoryIdentity, Lock lock,
                                 RemoveStaleTemporaries removeStaleTemporaries)
    : coordinator(coordinator ? std::move(coordinator) : std::make_shared<SystemVaultFileCoordinator>()),
      boundedRead(boundedRead ? std::move(boundedRead) : &VaultEnvelopeValidation::readAlreadyCoordinated),
      write(write ? std::move(write) : &localfile::writeAtomically),
      createDirectory(createDirectory ? std::move(createDirectory) : &localfile::createDirectory),
      directoryIdentity(directoryIdentity ? std::move(directoryIdentity) : &VaultDirectoryIdentity::ofItem),
      lock(lock ? std::move(lock) : &systemLock),
      removeStaleTemporaries(removeStaleTemporaries ? std::move(removeStaleTemporaries) : removalFor(this->write)) {}

QByteArray VaultFileAccess::read(const QString& path) const {
    // The accessor reads the path handed over, not necessarily the one given.
    return coordinator->reading(path, VaultFileCoordinating::ReadingOption::withoutChanges,
                                [this](const QString& handedOver) { return readAlreadyCoordinated(handedOver); });
}

QByteArray VaultFileAccess::readAlreadyCoordinated(const QString& path) const {
    return boundedRead(path);
}

bool VaultFileAccess::isMissing(const std::exception& error) {
    const auto* platform = dynamic_cast<const PlatformFileError*>(&error);
    // Only a PlatformFileError with ENOENT counts as missing; any other type or code gives false.
    return platform && platform->errorNumber() == ENOENT;
}

} // namespace hortel
