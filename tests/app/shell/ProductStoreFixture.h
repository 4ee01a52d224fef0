#pragma once

#include "core/store/VaultStoreUnlockSupport.h"
#include "shell/DemoCipherTransport.h"
#include "shell/DiduvOvavMemoryStorage.h"
#include "support/ScriptedPanels.h"
#include "support/StoreDoubles.h"
#include "support/TaskOutcome.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <map>

namespace hortel {

// A store of a product (not a demonstration) over the demo's in-memory storage, with a manual clock and
// scheduler, scripted file panels and the cheap key derivation. Backups the user picks lie outside that
// storage: the test puts them in outsideFiles.
class ProductStoreFixture : public ::testing::Test {
protected:
    using State = VaultStore::State;

    // A product with a display name of its own, so that texts taken from the branding show.
    static VaultProductConfiguration testProduct() {
        const VaultProductConfiguration& maker = VaultProductConfiguration::morvane();
        VaultProductConfiguration::Branding branding = maker.branding();
        branding.displayName = QStringLiteral("Tresor Nord");
        return VaultProductConfiguration(maker.mode(), branding, maker.bundleIdentifier(), maker.teamIdentifier(),
                                         maker.storageNamespace(), maker.preferencesSuite(), maker.bookmarkKey(),
                                         maker.biometricService(), maker.keychainAccessGroup(),
                                         maker.legacyDirectoryComponents(), maker.legacyNames(), maker.cloudKit(),
                                         QStringLiteral("4.2.0"), maker.artifactName(), maker.downloadPage());
    }

    void makeStore(const std::function<void(VaultStore::Dependencies&)>& adjust = {}) {
        memory = DiduvOvavMemoryStorage::make(root, product.storageURL(root), product.legacyNames().rescuePrefix);
        VaultStore::Dependencies deps;
        deps.product = product;
        deps.storageURL = product.storageURL(root);
        deps.backupDirectory = product.backupURL(root);
        deps.clock = clock;
        deps.clipboard = std::make_shared<RecordingClipboard>();
        deps.files = memory->access();
        const VaultFileAccess::BoundedRead inMemory = deps.files.boundedRead;
        deps.files.boundedRead = [this, inMemory](const QString& path) {
            const auto outside = outsideFiles.find(path);
            return outside != outsideFiles.end() ? outside->second : inMemory(path);
        };
        deps.preferences = std::make_shared<NoVaultBookmarkPreferences>();
        deps.syncTransport = std::make_shared<DemoCipherTransport>();
        deps.automaticSync = false;
        deps.useCloudKit = false;
        deps.scheduler = scheduler;
        deps.backgroundExecutor = std::make_shared<InlineBackgroundExecutor>();
        deps.filePanels = panels;
        if (adjust)
            adjust(deps);
        store = std::make_unique<VaultStore>(std::move(deps));
        VaultStoreTestAccess::setKeyDerivation(*store, derivation.function());
    }

    // The store as a first start leaves it: no vault anywhere, so set-up.
    void startFresh() {
        makeStore();
        ASSERT_TRUE(await(store->discoverStartup()));
        ASSERT_EQ(store->state(), State::setup);
    }

    // A store with a vault under the password, locked.
    void startLocked(const QString& password) {
        startFresh();
        store->create(password);
        ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
        ASSERT_EQ(store->state(), State::unlocked);
        store->lock();
    }

    template <typename T> bool await(QCoro::Task<T> task) {
        const auto outcome = observe(std::move(task));
        return settle([&] { return outcome->done; }) && !outcome->error;
    }

    // Runs queued store work, the event loop and deferred deletions until the condition holds.
    bool settle(const std::function<bool()>& condition) {
        for (int round = 0; round < 100 && !condition(); ++round) {
            scheduler->runPosted();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return condition();
    }

    // The vault file's bytes as stored now.
    QByteArray vaultFile() const { return memory->read(product.storageURL(root)); }

    // Types the text as keys; text beyond ASCII arrives as one key event carrying it, as an input method
    // delivers composed text.
    static void typeText(QWidget* field, const QString& text) {
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            QTest::keyClicks(field, text);
            return;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(field, &press);
    }

    template <typename W> W* find(const QWidget& in, const char* name) const {
        return in.findChild<W*>(QString::fromLatin1(name));
    }

    const VaultProductConfiguration product = testProduct();
    const QString root = QStringLiteral("/product-memory/isolated-test");
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(*clock);
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    testing::FakeDerivation derivation;
    std::map<QString, QByteArray> outsideFiles;
    std::shared_ptr<DiduvOvavMemoryStorage> memory;
    std::unique_ptr<VaultStore> store;
};

// Where the screenshots for a person go.
inline QString screenshotPath(const QString& name) {
    const QString folder = QStringLiteral(HORTEL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

} // namespace hortel
