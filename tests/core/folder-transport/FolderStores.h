#pragma once

#include "core/folder-transport/FolderTransportSupport.h"

#include "foundation/Json.h"
#include "support/UnlockedStoreFixture.h"

#include <QTemporaryDir>

#include <deque>
#include <memory>

namespace hortel::testing {

// Stores of the product's configuration over real files: each installation keeps its vault file in a folder of
// its own and reaches a synchronisation folder through a folder transport of its own.
class FolderStoresFixture : public UnlockedStoreFixture {
protected:
    struct Installation {
        QString vaultFile;
        QString syncFolder;
        std::unique_ptr<ManualFolderTransport> folder;
        std::unique_ptr<VaultStore> store;
    };

    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    // Opens the vault, sealed from the payload, on a new installation syncing through the folder; its transport's
    // file jobs run on queue when one is given.
    Installation& install(const VaultPayload& payload, const QString& syncFolder,
                          std::shared_ptr<VaultBackgroundExecutor> queue = {}) {
        Installation& installation = installations.emplace_back();
        installation.vaultFile = temp.path() + QStringLiteral("/mac-%1/vault.json").arg(installations.size() - 1);
        installation.syncFolder = syncFolder;
        QDir().mkpath(syncFolder);
        QDir().mkpath(installation.vaultFile.left(installation.vaultFile.lastIndexOf(u'/')));
        installation.folder =
            std::make_unique<ManualFolderTransport>(clock, scheduler, VaultBookmarkAccess(), std::move(queue));
        installation.store = storeFor(installation);
        const QByteArray bytes = sealedVaultFile(payload);
        writeFile(installation.vaultFile, bytes);
        VaultStoreTestAccess::openSession(*installation.store, key, payload, bytes);
        scheduler->runPosted();
        return installation;
    }

    // A store of the installation, as the application makes one at its start.
    std::unique_ptr<VaultStore> storeFor(const Installation& installation) {
        VaultStore::Dependencies deps = dependencies();
        deps.files = VaultFileAccess();
        deps.storageURL = installation.vaultFile;
        deps.backupDirectory = installation.syncFolder;
        deps.syncTransport = installation.folder->transport;
        deps.automaticSync = false;
        return std::make_unique<VaultStore>(std::move(deps));
    }

    // One synchronisation run to its end; false when it did not end at once.
    static bool synchronise(VaultStore& store) {
        const auto outcome = observe(store.synchronizeNow());
        return outcome->done && !outcome->error;
    }

    static bool succeeded(const VaultStore& store) {
        return store.syncStatus().startsWith(QStringLiteral("Lokal gespeichert · "));
    }

    static QByteArray stateBytes(const VaultStore& store) {
        return store.vault().syncState ? json::compact(store.vault().syncState->toJson()) : QByteArray();
    }

    QTemporaryDir temp;
    std::deque<Installation> installations;
};

} // namespace hortel::testing
