#pragma once

#include "core/files/FileTestSupport.h"
#include "core/folder-transport/FolderTransportSupport.h"
#include "core/store/StoreTestSupport.h"
#include "support/StoreDoubles.h"

#include "DesktopStoreFactories.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace hortel::testing {

// A store of the maker's product over real files, with the panels the desktop's factories make: the vault in a
// private folder, the backup folder below the sync folder, and a folder elsewhere for what the user picks. The
// folder transport works on the real backup folder, on the test's thread.
class PanelStoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(privateFolder));
        ASSERT_TRUE(QDir().mkpath(backupFolder));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
    }

    void makeStore() {
        VaultStore::Dependencies deps;
        deps.product = product;
        deps.storageURL = vaultPath;
        deps.backupDirectory = backupFolder;
        deps.clock = clock;
        deps.scheduler = scheduler;
        deps.clipboard = std::make_shared<RecordingClipboard>();
        deps.preferences = preferences;
        deps.syncTransport = folder.transport;
        deps.automaticSync = false;
        deps.useCloudKit = false;
        deps.factories.filePanels = desktopStoreFactories().filePanels;
        store = std::make_unique<VaultStore>(std::move(deps));
    }

    // Runs the store's queued work, the event loop and deferred deletions until the condition holds.
    bool settle(const std::function<bool()>& condition) {
        for (int round = 0; round < 50 && !condition(); ++round) {
            scheduler->runPosted();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return condition();
    }

    const VaultProductConfiguration product = VaultProductConfiguration::morvane();
    QTemporaryDir temporary;
    const QString privateFolder = temporary.path() + QStringLiteral("/private");
    const QString vaultPath = privateFolder + QStringLiteral("/vault.json");
    const QString backupFolder = temporary.path() + QStringLiteral("/Sync/Hortel");
    const QString elsewhere = temporary.path() + QStringLiteral("/Dokumente");
    const QByteArray vaultBytes = sampleEnvelopeBytes();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(*clock);
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    ManualFolderTransport folder{clock, scheduler};
    std::unique_ptr<VaultStore> store;
};

} // namespace hortel::testing
