#pragma once

#include "sync-model/VaultSyncTransporting.h"

#include <QMap>

namespace hortel {

// A synchronisation folder in memory that several stores share: files are published write-once per vault, every
// offered file is acknowledged, and an exchange returns every file whose name the request does not know.
class MemorySyncFolder final : public VaultSyncTransporting {
public:
    QCoro::Task<SyncDiscovery> discover(SyncAccessRequest request) override;
    // A file published again with other bytes fails as an immutable conflict.
    QCoro::Task<SyncExchangeResult> exchange(SyncExchangeRequest request) override;

    qsizetype fileCount(const QString& vaultID) const { return vaults_.value(vaultID).size(); }

private:
    QMap<QString, QMap<QString, QByteArray>> vaults_;
};

} // namespace hortel
