/*
 * Tests how VaultStore builds itself from its Dependencies: the vault and backup paths it derives,
 * which transport, CloudKit, biometric and automatic-sync settings it adopts, and what its
 * start-up read reports. makeStore applies a lambda to the fixture's dependencies, and the
 * scheduler holds posted tasks until runPosted, so tests can tell what construction queues from
 * what it runs. Death tests check that invalid wiring aborts the process. Further tests cover how
 * atStage wraps errors and that assigning a published field always notifies.
 */
#include "core/store/StoreTestSupport.h"

#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"
#include "support/BiometricDoubles.h"
#include "support/ScriptedPanels.h"
#include "support/StoreDoubles.h"
#include "sync-model/UnconfiguredVaultSyncTransport.h"

#include <QSignalSpy>
#include <QStandardPaths>

namespace hortel::testing {
namespace {

using State = VaultStore::State;

class VaultStoreConstructionTest : public StoreFixture {};

// Inputs are the optional storage and backup locations; the expected results are the vault path
// and the backup directory.
struct LocationCase {
    const char* name;
    std::optional<QString> storage;
    std::optional<QString> backup;
    QString vault;
    QString knownBackup;
};

TEST_F(VaultStoreConstructionTest, ExplicitLocationsFollowTheWiringTable) {
    // With storage only, the backup folder sits beside the vault file as isolated-backups; with
    // backup only, the vault goes to a sibling isolated-local folder, e.g. /x/share/backups gives
    // /x/share/isolated-local/vault.json.
    const LocationCase cases[] = {
        {"storage only", QStringLiteral("/x/priv/v.json"), std::nullopt, QStringLiteral("/x/priv/v.json"),
         QStringLiteral("/x/priv/isolated-backups")},
        {"backup only", std::nullopt, QStringLiteral("/x/share/backups"),
         QStringLiteral("/x/share/isolated-local/vault.json"), QStringLiteral("/x/share/backups")},
        {"both", QStringLiteral("/x/priv/v.json"), QStringLiteral("/y/b"), QStringLiteral("/x/priv/v.json"),
         QStringLiteral("/y/b")},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = makeStore([&](VaultStore::Dependencies& d) {
            d.storageURL = c.storage;
            d.backupDirectory = c.backup;
        });
        EXPECT_EQ(store->vaultURL(), c.vault);
        EXPECT_EQ(store->knownBackupDirectory(), c.knownBackup);
        // Right after construction, the backup directory in use equals the known one.
        EXPECT_EQ(store->backupDirectory(), c.knownBackup);
        // A new store always starts locked, wherever its files are.
        EXPECT_EQ(store->state(), State::locked);
    }
}

TEST_F(VaultStoreConstructionTest, ExplicitStoreWithoutFurtherParametersIsQuietAndLocal) {
    const auto store = makeStore();
    EXPECT_FALSE(store->automaticSync());
    EXPECT_FALSE(store->usesCloudKit());
    EXPECT_EQ(store->biometricUnlock(), nullptr);
    // Without a cloud transport, syncing goes through the file-provider transport.
    EXPECT_EQ(store->syncTransport(), store->fileProviderTransport());
    EXPECT_FALSE(store->preferences()->bookmark());
    EXPECT_EQ(store->biometricCapability(),
              VaultBiometricCapability::unavailable(VaultBiometricError::signingUnavailable()));
    // Nothing is posted to the scheduler, so construction starts no discovery.
    EXPECT_EQ(scheduler->pendingCount(), 0) << "no start-up discovery";
    EXPECT_EQ(store->syncStatus(), QStringLiteral("Synchronisation noch nicht geprüft."));
    // The default key-derivation iteration count.
    EXPECT_EQ(store->iterations(), 600000);
}

TEST_F(VaultStoreConstructionTest, CloudKitChoiceOfAnExplicitStore) {
    const auto folderTransport = std::make_shared<UnconfiguredVaultSyncTransport>();
    const auto cloudTransport = std::make_shared<UnconfiguredVaultSyncTransport>();
    struct Case {
        const char* name;
        // Optional override; when unset, CloudKit is used exactly when a cloud transport was
        // passed.
        std::optional<bool> useCloudKit;
        bool passCloudTransport;
        bool expectCloudKit;
    } cases[] = {
        {"cloud transport passed", std::nullopt, true, true},
        {"cloud transport passed but switched off", false, true, false},
        {"switched on without a transport", true, false, true},
        {"nothing passed", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = makeStore([&](VaultStore::Dependencies& d) {
            d.syncTransport = folderTransport;
            d.useCloudKit = c.useCloudKit;
            if (c.passCloudTransport)
                d.cloudKitTransport = cloudTransport;
        });
        EXPECT_EQ(store->usesCloudKit(), c.expectCloudKit);
        EXPECT_EQ(store->fileProviderTransport(), folderTransport);
        if (!c.expectCloudKit)
            EXPECT_EQ(store->syncTransport(), folderTransport);
        else if (c.passCloudTransport)
            EXPECT_EQ(store->syncTransport(), cloudTransport);
        else
            EXPECT_NE(store->syncTransport(), folderTransport) << "the unconfigured transport";
    }
}

TEST_F(VaultStoreConstructionTest, DemoIgnoresWhatWouldReachOutside) {
    ScriptedBiometrics biometric;
    const auto transport = std::make_shared<UnconfiguredVaultSyncTransport>();
    const auto store = makeStore([&](VaultStore::Dependencies& d) {
        // The demo product drops automatic sync, CloudKit, its configuration and biometrics, yet
        // keeps the passed transport.
        d.product = VaultProductConfiguration::morvaneDemo();
        d.automaticSync = true;
        d.useCloudKit = true;
        d.biometricUnlock = biometric.service;
        d.syncTransport = transport;
        d.cloudKitConfiguration = VaultCloudKitConfiguration{};
    });
    EXPECT_FALSE(store->automaticSync());
    EXPECT_FALSE(store->usesCloudKit());
    EXPECT_FALSE(store->cloudKitConfiguration());
    EXPECT_EQ(store->biometricUnlock(), nullptr);
    EXPECT_EQ(store->syncTransport(), transport);
    // Runs whatever was posted, to show that no task reaches the biometric service.
    scheduler->runPosted();
    EXPECT_EQ(biometric.authentications, 0) << "the service is never asked";
}

TEST_F(VaultStoreConstructionTest, StoreWithoutLocationsTakesTheProductWiring) {
    const VaultProductConfiguration product = VaultProductConfiguration::morvane();
    QString askedSuite, askedKey, askedService;
    ScriptedBiometrics biometric;
    const auto store = makeStore([&](VaultStore::Dependencies& d) {
        // With no storage location and the product's own bundle id, the store takes its wiring
        // from the product.
        d.storageURL.reset();
        d.runningBundleIdentifier = product.bundleIdentifier();
        d.factories.localPreferences = [&](const QString& suite, const QString& key) {
            askedSuite = suite;
            askedKey = key;
            // The factory records its arguments, so the test can check the suite and key the
            // product supplies.
            return std::shared_ptr<VaultBookmarkPreferences>(std::make_shared<NoVaultBookmarkPreferences>());
        };
        d.factories.nativeBiometricUnlock = [&](const QString& service, const std::optional<QString>&) {
            askedService = service;
            return biometric.service;
        };
    });
    EXPECT_TRUE(store->automaticSync());
    EXPECT_TRUE(store->usesCloudKit());
    EXPECT_EQ(store->biometricUnlock(), biometric.service);
    // The service answers over the bus: the capability follows once the store's task has asked.
    EXPECT_EQ(store->biometricCapability(),
              VaultBiometricCapability::unavailable(VaultBiometricError::signingUnavailable()));
    EXPECT_EQ(askedService, product.biometricService());
    EXPECT_EQ(askedSuite, product.preferencesSuite().value_or(QString()));
    EXPECT_EQ(askedKey, product.bookmarkKey());
    // The vault lies below the first generic data location, under the product's storage namespace.
    const QString support = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).first();
    EXPECT_EQ(store->vaultURL(),
              support + QLatin1Char('/') + product.storageNamespace() + QStringLiteral("/vault.json"));
    EXPECT_EQ(store->knownBackupDirectory(), product.backupURL(QDir::homePath() + QStringLiteral("/Sync")));
    // Construction posts two tasks and runs neither; runPosted returns how many it ran.
    EXPECT_EQ(scheduler->pendingCount(), 2) << "the capability and start-up tasks are posted, not run";
    EXPECT_EQ(scheduler->runPosted(), 2);
    EXPECT_EQ(store->biometricCapability(), VaultBiometricCapability::canAttempt());
}

// Without locations, the backup and sync folder lies below the user's file-sync folder: the one the application's
// settings name by its absolute path, else ~/Sync; never below ~/Library. The grant's panel opens at that folder.
TEST_F(VaultStoreConstructionTest, TheSyncFolderLiesBelowTheUsersFileSyncFolder) {
    const VaultProductConfiguration product = VaultProductConfiguration::morvane();
    const QString sync = QDir::homePath() + QStringLiteral("/Sync");
    const struct {
        const char* name;
        std::optional<QString> setting;
        QString cloudDrive;
    } cases[] = {
        {"no setting", std::nullopt, sync},
        {"a folder of the user's choice", QStringLiteral("/daten/Nextcloud"), QStringLiteral("/daten/Nextcloud")},
        {"written with a trailing slash", QStringLiteral("/daten/Nextcloud/"), QStringLiteral("/daten/Nextcloud")},
        {"a relative path", QStringLiteral("Nextcloud"), sync},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preferences = std::make_shared<MemoryPreferences>();
        preferences->cloudDrive = c.setting;
        const auto panels = std::make_shared<ScriptedPanels>();
        const auto store = makeStore([&](VaultStore::Dependencies& d) {
            d.storageURL.reset();
            d.runningBundleIdentifier = product.bundleIdentifier();
            d.automaticSync = false;
            d.preferences = preferences;
            d.filePanels = panels;
        });
        EXPECT_EQ(store->knownBackupDirectory(), product.backupURL(c.cloudDrive));
        EXPECT_FALSE(store->knownBackupDirectory().contains(QStringLiteral("/Library/")));

        store->grantBackupFolderAccess();
        // The grant opens its panel from a posted task, so the task must run before the panel is
        // seen.
        scheduler->runPosted();
        ASSERT_EQ(panels->shown().size(), 1u);
        EXPECT_EQ(panels->shown()[0].folder.startDirectory, store->knownBackupDirectory());
        // Answering with no folder closes the panel, so the next case starts with none open.
        panels->answer(std::nullopt);
    }
}

using VaultStoreConstructionDeathTest = VaultStoreConstructionTest;

TEST_F(VaultStoreConstructionDeathTest, BrokenPreconditionsStopTheProcess) {
    // The threadsafe style re-executes the test binary for each death test, which suits a process
    // that runs threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(makeStore([](VaultStore::Dependencies& d) {
                     // A demo store must be given an explicit storage location; a backup directory
                     // alone is not enough.
                     d.product = VaultProductConfiguration::morvaneDemo();
                     d.storageURL.reset();
                     d.backupDirectory = QStringLiteral("/x/backups");
                 }),
                 "Demo requires an explicit isolated local URL");
    EXPECT_DEATH(makeStore([](VaultStore::Dependencies& d) {
                     d.storageURL.reset();
                     d.runningBundleIdentifier = QStringLiteral("org.example.other");
                 }),
                 "Unvalidated application identity; use explicit isolated DI");
    // The fixture's default bundle id is not a validated product identity either.
    EXPECT_DEATH(makeStore([](VaultStore::Dependencies& d) { d.storageURL.reset(); }),
                 "Unvalidated application identity; use explicit isolated DI");
}

struct StartupCase {
    const char* name;
    std::optional<QByteArray> file;
    // Expected access-status stage; nullopt means no failure is reported.
    std::optional<QString> stage;
    bool ready;
};

TEST_F(VaultStoreConstructionTest, StartupReadSetsTheStatusTexts) {
    const StartupCase cases[] = {
        {"missing", std::nullopt, std::nullopt, false},
        {"empty", QByteArray(), QStringLiteral("Start: lokalen Hortel lesen"), false},
        {"oversized", QByteArray(VaultEnvelopeValidation::maximumFileBytes + 1, ' '),
         QStringLiteral("Start: lokalen Hortel lesen"), false},
        {"not JSON", QByteArrayLiteral("hello"), QStringLiteral("Start: lokalen Hortel prüfen"), false},
        {"invalid envelope",
         VaultStore::prettyEncoded(VaultEnvelope(2, randomBase64(32), 600000, CipherText{randomBase64(60).toLatin1()},
                                                 CipherText{randomBase64(64).toLatin1()})),
         QStringLiteral("Start: lokalen Hortel prüfen"), false},
        {"valid", sampleEnvelopeBytes(), std::nullopt, true},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file left by the previous case, so a missing file is really missing.
        files.remove(vaultPath);
        if (c.file)
            files.put(vaultPath, *c.file);
        const auto store = makeStore();
        EXPECT_EQ(store->state(), State::locked);
        EXPECT_EQ(store->localBiometricStartupReady(), c.ready);
        EXPECT_FALSE(VaultStoreTestAccess::authenticatedData(*store));
        EXPECT_FALSE(VaultStoreTestAccess::hasKey(*store));
        if (c.stage) {
            ASSERT_TRUE(store->accessStatus());
            EXPECT_EQ(store->accessStatus()->stage(), *c.stage);
            EXPECT_EQ(store->accessStatus()->url(), vaultPath);
            // The backup status shows the failure's description.
            EXPECT_EQ(store->backupStatus(), store->accessStatus()->errorDescription());
        } else {
            EXPECT_FALSE(store->accessStatus());
            EXPECT_EQ(store->backupStatus(),
                      c.ready ? QStringLiteral("Lokaler Hortel bereit. iCloud-Sicherung noch nicht geprüft.")
                              : QStringLiteral("iCloud-Zugriff wird im Hintergrund geprüft. Ein vorhandener Hortel "
                                               "wird nicht ersetzt."));
        }
        // Every start-up outcome, failed ones included, leaves the file system unwritten.
        EXPECT_EQ(files.writes().size(), 0) << "start-up writes nothing";
    }
}

TEST_F(VaultStoreConstructionTest, StartupReadFailureOtherThanMissingIsReported) {
    files.put(vaultPath, sampleEnvelopeBytes());
    // The first read fails with EACCES; unlike a missing file, this is reported at the reading
    // stage.
    files.failAt(MemoryFileAccess::Step::read, 1, EACCES);
    const auto store = makeStore();
    ASSERT_TRUE(store->accessStatus());
    EXPECT_EQ(store->accessStatus()->stage(), QStringLiteral("Start: lokalen Hortel lesen"));
    EXPECT_FALSE(store->localBiometricStartupReady());
}

TEST_F(VaultStoreConstructionTest, LocalCiphertextReportsMissingAsAbsent) {
    const auto store = makeStore();
    // A missing file yields nullopt and sets no access status.
    EXPECT_FALSE(store->localCiphertext());
    EXPECT_FALSE(store->accessStatus());
    const QByteArray bytes = sampleEnvelopeBytes();
    files.put(vaultPath, bytes);
    EXPECT_EQ(store->localCiphertext(), bytes);
    files.failAt(MemoryFileAccess::Step::read, 1);
    // A failing read throws a VaultAccessFailure carrying the stage the caller passed.
    const auto failure = thrownBy<VaultAccessFailure>([&] { store->localCiphertext(QStringLiteral("Stufe X")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage(), QStringLiteral("Stufe X"));
}

TEST_F(VaultStoreConstructionTest, AtStageWrapsAllButWrongPasswordsAndExistingFailures) {
    const auto store = makeStore();
    const QString stage = QStringLiteral("Außen");
    const QString target = QStringLiteral("/t");

    const auto password = thrownBy<HortelError>(
        [&] { VaultStoreTestAccess::atStage(*store, stage, target, [] { throw HortelError::invalidPassword(); }); });
    ASSERT_TRUE(password);
    EXPECT_EQ(*password, HortelError::invalidPassword());

    const auto backup = thrownBy<VaultAccessFailure>(
        [&] { VaultStoreTestAccess::atStage(*store, stage, target, [] { throw HortelError::invalidBackup(); }); });
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->stage(), stage);
    EXPECT_EQ(backup->url(), target);

    const auto nested = thrownBy<VaultAccessFailure>([&] {
        VaultStoreTestAccess::atStage(
            *store, stage, target, [] { throw VaultAccessFailure(QStringLiteral("Innen"), QStringLiteral("/i"), {}); });
    });
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->stage(), QStringLiteral("Innen"));

    // On success, the closure's return value passes through unchanged.
    EXPECT_EQ(VaultStoreTestAccess::atStage(*store, stage, target, [] { return 7; }), 7);
}

TEST_F(VaultStoreConstructionTest, EveryAssignmentOfAPublishedFieldNotifies) {
    const auto store = makeStore();
    QSignalSpy will(store.get(), &VaultStore::willChange);
    QSignalSpy status(store.get(), &VaultStore::syncStatusChanged);
    QSignalSpy activation(store.get(), &VaultStore::isActivatingCloudKitChanged);
    // Assigning the unchanged status still notifies once.
    store->setSyncStatus(store->syncStatus());
    store->setCloudKitActivation(false);
    // Each assignment notifies even when the value stays the same, so two calls give two signals.
    store->setCloudKitActivation(false);
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(activation.count(), 2);
    // willChange fires once for each of the three assignments above.
    EXPECT_EQ(will.count(), 3);

    EXPECT_FALSE(store->localCreationRequested());
    store->authorizeLocalCreation();
    EXPECT_TRUE(store->localCreationRequested());
}

} // namespace
} // namespace hortel::testing
