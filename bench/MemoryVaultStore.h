#pragma once

#include "GuiStretch.h"

#include "files/PlatformFileError.h"
#include "store/VaultStore.h"

#include <QHash>

#include <cerrno>
#include <memory>

namespace hortel::bench {

class PassThroughCoordinator final : public VaultFileCoordinating {
public:
    QByteArray reading(const QString& path, ReadingOptions, const ReadingAccessor& accessor) override {
        return accessor(path);
    }
    void writing(const QString& path, const WritingAccessor& accessor) override { accessor(path); }
};

class FixedClock final : public VaultClock {
public:
    double monotonicNow() const override { return 1000; }
    QDateTime now() const override { return QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC); }
};

inline const QString vaultPath = QStringLiteral("/bench/vault.json");

// The vault file kept in memory, so the figures leave out the disk sync (BM_Persist measures that). Rescue
// copies are dropped: they are never rotated and would only fill memory. `others` are further files the store
// may read, such as a backup to import.
inline std::unique_ptr<VaultStore> memoryStore(const std::shared_ptr<QByteArray>& file,
                                               const QHash<QString, QByteArray>& others = {}) {
    VaultStore::Dependencies deps;
    deps.product = VaultProductConfiguration::morvane();
    deps.storageURL = vaultPath;
    deps.clock = std::make_shared<FixedClock>();
    // No clipboard: the core has none of its own, and nothing is copied here.
    deps.files = VaultFileAccess(
        std::make_shared<PassThroughCoordinator>(),
        [file, others](const QString& path) {
            if (path == vaultPath && !file->isEmpty())
                return *file;
            const auto other = others.constFind(path);
            if (other == others.constEnd())
                throw PlatformFileError(ENOENT, path, QStringLiteral("open"));
            return *other;
        },
        [file](const QByteArray& bytes, const QString& path) {
            if (path == vaultPath)
                *file = bytes;
        },
        [](const QString&) {}, [](const QString&) { return VaultDirectoryIdentity{}; },
        [locks = ProcessFileLocks()](const QString& path, LockWait wait) { return locks.lock(path, wait); });
    return std::make_unique<VaultStore>(std::move(deps));
}

} // namespace hortel::bench
