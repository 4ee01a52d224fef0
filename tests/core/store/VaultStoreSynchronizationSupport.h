#pragma once

#include "support/ScriptedSyncTransport.h"
#include "support/TaskOutcome.h"
#include "support/UnlockedStoreFixture.h"

#include "sync-model/SyncCoding.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

namespace hortel::testing {

inline VaultSyncBackendBinding syncBinding(const QByteArray& account = QByteArray("account-1")) {
    return VaultSyncBackendBinding{testCloudConfiguration(), account};
}

// A store over a scripted transport. By default every exchange acknowledges what it was offered and brings
// nothing, and nothing runs by itself.
class SyncRunFixture : public UnlockedStoreFixture {
protected:
    SyncRunFixture() {
        transport->exchangeAnswer = [](const SyncExchangeRequest& request) {
            SyncExchangeResult result;
            for (const SyncPendingFile& file : request.pending)
                result.acknowledged.insert(file.name);
            return result;
        };
    }

    QByteArray openFolderVault(const VaultPayload& payload, bool automatic = false) {
        const QByteArray bytes = openVault(payload, [&](VaultStore::Dependencies& d) {
            d.syncTransport = transport;
            d.automaticSync = automatic;
        });
        // The start-up discovery finds the vault open and ends.
        scheduler->runPosted();
        return bytes;
    }

    QByteArray openCloudVault(const VaultPayload& payload, bool configured = true) {
        return openVault(payload, [&](VaultStore::Dependencies& d) {
            d.useCloudKit = true;
            d.cloudKitTransport = transport;
            if (configured)
                d.cloudKitConfiguration = testCloudConfiguration();
        });
    }

    // A payload activated for the cloud database under the test's key.
    VaultPayload activated(VaultPayload payload) const {
        payload.cloudKitSync =
            VaultCloudKitSyncState{syncBinding(), SyncCommitCodec::vaultID(key), {}, {}, std::nullopt};
        return payload;
    }

    // A commit of another writer that records one entry.
    SyncPendingFile remoteCommit(const QString& title) const {
        return SyncCommitCodec::seal(*withRevisions({}, {entry(title)}).syncState, key);
    }

    static SyncPendingFile bootstrapOf(const QByteArray& bytes) {
        return SyncPendingFile{QStringLiteral("bootstrap-") + SyncCoding::digest(bytes) + QStringLiteral(".json"),
                               bytes};
    }

    // Runs applyExchange() to its end, its background work inline, and throws what it threw.
    void applyExchange(SyncExchangeResult result) {
        const auto outcome = observe(store->applyExchange(std::move(result)));
        ASSERT_TRUE(outcome->done);
        if (outcome->error)
            std::rethrow_exception(outcome->error);
    }

    // Runs synchronizeNow() to its end; the transport must not be gated.
    void runOnce() {
        const auto outcome = observe(store->synchronizeNow());
        ASSERT_TRUE(outcome->done);
    }

    QStringList titles() const {
        QStringList found;
        for (const VaultEntry& e : store->vault().entries)
            found << e.title;
        found.sort();
        return found;
    }

    QString folderFailure(const QString& reason) const {
        return QStringLiteral("Lokal verfügbar; Synchronisation ausstehend im Ordner „isolated-backups“: ") + reason;
    }

    std::shared_ptr<ScriptedSyncTransport> transport = std::make_shared<ScriptedSyncTransport>();
};

} // namespace hortel::testing
