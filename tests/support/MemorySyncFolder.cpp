/*
 * Keeps one name-to-bytes map per vault ID. discover returns an empty discovery; exchange stores
 * each offered file that is new, refuses changed bytes, acknowledges the rest, and returns every
 * stored file the request does not already know.
 */
#include "support/MemorySyncFolder.h"

#include "sync-model/VaultSyncError.h"

namespace hortel {

QCoro::Task<SyncDiscovery> MemorySyncFolder::discover(SyncAccessRequest) {
    co_return SyncDiscovery{};
}

QCoro::Task<SyncExchangeResult> MemorySyncFolder::exchange(SyncExchangeRequest request) {
    QMap<QString, QByteArray>& folder = vaults_[request.vaultID];
    SyncExchangeResult result;
    for (const SyncPendingFile& file : request.pending) {
        const auto existing = folder.constFind(file.name);
        if (existing == folder.cend())
            folder.insert(file.name, file.bytes);
        else if (*existing != file.bytes)
            throw VaultSyncError::immutableConflict();
        result.acknowledged.insert(file.name);
    }
    for (auto it = folder.cbegin(); it != folder.cend(); ++it) {
        if (!request.known.contains(it.key()))
            result.files.append(SyncPendingFile{it.key(), it.value()});
    }
    co_return result;
}

} // namespace hortel
