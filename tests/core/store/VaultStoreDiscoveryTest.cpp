/*
 * Tests VaultStore startup discovery and the cloud sync entry points: discoverStartup picks setup
 * or locked from the local vault file and the sync transport's answer, and sets the access, sync
 * and backup status texts. Helpers script the fixture transport per Remote kind, build a store for
 * the folder backend or a cloud database, and run startup to completion through observe and the
 * scheduler. Further tests cover failures carrying their own stage, configuration errors, the
 * guards while unlocked or authenticating, a concurrent unlock or second startup, stale
 * discoverCloud results, and the request syncAccess builds for each backend.
 */
#include "VaultStoreUnlockSupport.h"

#include "support/TaskOutcome.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <variant>

namespace hortel::testing {
namespace {

// Expected status texts, compared verbatim with what the store reports.
const QString initialSync = QStringLiteral("Synchronisation noch nicht geprüft.");
const QString localReady = QStringLiteral("Lokaler Hortel bereit. iCloud-Sicherung noch nicht geprüft.");
const QString noLocal =
    QStringLiteral("iCloud-Zugriff wird im Hintergrund geprüft. Ein vorhandener Hortel wird nicht ersetzt.");
const QString found =
    QStringLiteral("Verschlüsselten Hortel aus iCloud gefunden. Übernahme erst nach Prüfung des Master-Passworts.");
const QString cloudEmpty = QStringLiteral("CloudKit liefert keinen authentifizierten Startstand. Kein Zurücksetzen; "
                                          "lokale Neuanlage erfordert eine ausdrückliche Entscheidung.");
const QString bootstrapStage = QStringLiteral("Start: verschlüsselten Bootstrap prüfen");

// State of the vault path: a decodable envelope, JSON that is no envelope, or no file.
enum class Local { valid, invalid, missing };
// What the scripted transport does when discovery runs.
enum class Remote { candidates, journalOnly, none, transportError };

class VaultStoreDiscoveryTest : public AuthenticationFixture {
protected:
    // Builds an authentication store; for cloud it adds the test cloud configuration and routes
    // the cloud transport to the same fake, so both backends share one discoverCalls count.
    std::unique_ptr<VaultStore> makeStoreFor(bool cloud) {
        return makeAuthStore([&](VaultStore::Dependencies& deps) {
            if (!cloud)
                return;
            deps.cloudKitConfiguration = testCloudConfiguration();
            deps.cloudKitTransport = transport;
        });
    }

    // Captures remote by value so the answer stays valid after the caller moves on; transportError
    // throws VaultSyncError::limit from inside discovery instead of returning.
    void script(Remote remote) {
        transport->answer = [remote]() -> SyncDiscovery {
            SyncDiscovery discovery;
            switch (remote) {
            case Remote::candidates:
                discovery.candidates = {sampleEnvelopeBytes(), sampleEnvelopeBytes()};
                discovery.journalExists = true;
                break;
            case Remote::journalOnly:
                discovery.journalExists = true;
                break;
            case Remote::none:
                break;
            case Remote::transportError:
                throw VaultSyncError::limit();
            }
            return discovery;
        };
    }

    // Requires the startup operation to finish without an error even when discovery itself failed,
    // since failures show only in the status fields.
    void runStartup(VaultStore& store) {
        const auto outcome = observe(store.discoverStartup());
        scheduler->runPosted();
        ASSERT_TRUE(outcome->done);
        EXPECT_FALSE(outcome->error);
    }
};

// With no local file, the table maps backend and answer to state and texts. Folder backend:
// candidates lock with the found text, nothing leads to setup, and history only or a transport
// error lock with an access status at the bootstrap stage. Cloud database: every answer locks;
// history only and transport errors show the error text in both statuses, and an empty answer
// shows the cloud-empty text instead of offering setup.
TEST_F(VaultStoreDiscoveryTest, StartupDecidesBetweenSetupAndUnlock) {
    const QString invalidText = HortelError::invalidBackup().message();
    const QString limitText = VaultSyncError::limit().message();
    const QString historyText = VaultSyncError::invalid().message();
    // Expected texts: absent means "the same as the stage's failure text" for the sync status.
    struct Case {
        const char* name;
        bool cloud;
        Local local;
        Remote remote;
        VaultStore::State state;
        std::optional<QString> accessStage;
        std::optional<QString> syncStatus;
        std::optional<QString> backupStatus;
    };
    const Case cases[] = {
        {"folder, candidates", false, Local::missing, Remote::candidates, VaultStore::State::locked, std::nullopt,
         initialSync, found},
        {"folder, history only", false, Local::missing, Remote::journalOnly, VaultStore::State::locked, bootstrapStage,
         std::nullopt, noLocal},
        {"folder, nothing", false, Local::missing, Remote::none, VaultStore::State::setup, std::nullopt, initialSync,
         noLocal},
        {"folder, transport error", false, Local::missing, Remote::transportError, VaultStore::State::locked,
         bootstrapStage, std::nullopt, noLocal},
        {"cloud, candidates", true, Local::missing, Remote::candidates, VaultStore::State::locked, std::nullopt,
         initialSync, found},
        {"cloud, history only", true, Local::missing, Remote::journalOnly, VaultStore::State::locked, std::nullopt,
         historyText, historyText},
        {"cloud, nothing", true, Local::missing, Remote::none, VaultStore::State::locked, std::nullopt, initialSync,
         cloudEmpty},
        {"cloud, transport error", true, Local::missing, Remote::transportError, VaultStore::State::locked,
         std::nullopt, limitText, limitText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without a local file.
        files.remove(vaultPath);
        script(c.remote);
        std::unique_ptr<VaultStore> store = makeStoreFor(c.cloud);
        runStartup(*store);

        EXPECT_EQ(store->state(), c.state);
        EXPECT_FALSE(VaultStoreTestAccess::startupOperation(*store));
        // An access status points at the backup directory, and the sync status mirrors its error
        // description.
        if (c.accessStage) {
            ASSERT_TRUE(store->accessStatus());
            EXPECT_EQ(store->accessStatus()->stage(), *c.accessStage);
            EXPECT_EQ(store->accessStatus()->url(), store->knownBackupDirectory());
            EXPECT_EQ(store->syncStatus(), store->accessStatus()->errorDescription());
        } else {
            EXPECT_FALSE(store->accessStatus());
            EXPECT_EQ(store->syncStatus(), c.syncStatus);
        }
        EXPECT_EQ(store->backupStatus(), c.backupStatus);
    }

    // With a local vault file the transport is never asked, whatever it would answer.
    for (const bool cloud : {false, true}) {
        for (const Local local : {Local::valid, Local::invalid}) {
            for (const Remote remote :
                 {Remote::candidates, Remote::journalOnly, Remote::none, Remote::transportError}) {
                SCOPED_TRACE(::testing::Message()
                             << "cloud " << cloud << " local " << int(local) << " remote " << int(remote));
                // The invalid content is JSON that parses as an object but is no envelope.
                files.put(vaultPath, local == Local::valid ? sampleEnvelopeBytes() : QByteArrayLiteral("{\"x\":1}"));
                script(remote);
                // Counted before building the store, since earlier iterations already called the
                // shared transport.
                const int callsBefore = transport->discoverCalls();
                std::unique_ptr<VaultStore> store = makeStoreFor(cloud);
                const QString backupBefore = store->backupStatus();
                runStartup(*store);

                EXPECT_EQ(transport->discoverCalls(), callsBefore);
                EXPECT_EQ(store->state(), VaultStore::State::locked);
                // A valid file gives the local-ready text; an invalid one becomes a
                // bootstrap-stage access failure with the backup text unchanged in folder mode,
                // while with the cloud database both texts show invalidBackup.
                if (local == Local::valid) {
                    EXPECT_FALSE(store->accessStatus());
                    EXPECT_EQ(store->syncStatus(), initialSync);
                    EXPECT_EQ(store->backupStatus(), localReady);
                } else if (!cloud) {
                    ASSERT_TRUE(store->accessStatus());
                    EXPECT_EQ(store->accessStatus()->stage(), bootstrapStage);
                    EXPECT_EQ(store->accessStatus()->url(), store->knownBackupDirectory());
                    EXPECT_EQ(store->syncStatus(), store->accessStatus()->errorDescription());
                    EXPECT_EQ(store->backupStatus(), backupBefore);
                } else {
                    EXPECT_FALSE(store->accessStatus());
                    EXPECT_EQ(store->syncStatus(), invalidText);
                    EXPECT_EQ(store->backupStatus(), invalidText);
                }
            }
        }
    }
}

// In folder mode three failures each give an access status: a VaultAccessFailure from the
// transport keeps its own stage and location, a failed read of the local file names the read stage
// and the vault path, and a candidate that is no envelope falls back to the bootstrap stage with
// the no-local backup text.
TEST_F(VaultStoreDiscoveryTest, StartupFailuresOfTheirOwnStage) {
    // A transport failure that already names its step keeps it.
    transport->answer = []() -> SyncDiscovery {
        throw VaultAccessFailure(QStringLiteral("Cloudzugriff: Ordner lesen"), QStringLiteral("/mem/sync"),
                                 std::make_exception_ptr(VaultSyncError::invalid()));
    };
    std::unique_ptr<VaultStore> store = makeStoreFor(false);
    runStartup(*store);
    ASSERT_TRUE(store->accessStatus());
    EXPECT_EQ(store->accessStatus()->stage(), QStringLiteral("Cloudzugriff: Ordner lesen"));
    EXPECT_EQ(store->accessStatus()->url(), QStringLiteral("/mem/sync"));

    // An unreadable local file: its own read stage and the vault file.
    files.put(vaultPath, sampleEnvelopeBytes());
    std::unique_ptr<VaultStore> unreadable = makeStoreFor(false);
    // Armed after construction so the failure hits the startup read.
    files.failAt(MemoryFileAccess::Step::read, 1);
    runStartup(*unreadable);
    ASSERT_TRUE(unreadable->accessStatus());
    EXPECT_EQ(unreadable->accessStatus()->stage(), QStringLiteral("Start: lokalen Hortel lesen"));
    EXPECT_EQ(unreadable->accessStatus()->url(), vaultPath);
    EXPECT_EQ(unreadable->state(), VaultStore::State::locked);

    // A candidate that is no envelope.
    files.remove(vaultPath);
    // One good and one broken candidate: the broken one alone turns the result into an access
    // failure.
    answerCandidates({sampleEnvelopeBytes(), QByteArrayLiteral("kaputt")});
    std::unique_ptr<VaultStore> badCandidate = makeStoreFor(false);
    runStartup(*badCandidate);
    ASSERT_TRUE(badCandidate->accessStatus());
    EXPECT_EQ(badCandidate->accessStatus()->stage(), bootstrapStage);
    EXPECT_EQ(badCandidate->backupStatus(), noLocal);
    EXPECT_EQ(badCandidate->state(), VaultStore::State::locked);
}

TEST_F(VaultStoreDiscoveryTest, CloudStartupFailuresReadAsInASynchronisationRun) {
    // Each listed failure without its own message, raised by the cloud transport, must show the
    // text listed with it in both the sync and the backup status.
    for (const ShownFailure& c : failuresWithoutOwnMessage()) {
        SCOPED_TRACE(c.name);
        transport->answer = [&]() -> SyncDiscovery {
            // c is captured by reference; the return only satisfies the answer's type.
            c.raise();
            return {};
        };
        std::unique_ptr<VaultStore> store = makeStoreFor(true);
        runStartup(*store);
        EXPECT_EQ(store->syncStatus(), c.text);
        EXPECT_EQ(store->backupStatus(), c.text);
    }
}

// A legacy warning from discovery is appended to the found text after a fixed lead-in sentence.
TEST_F(VaultStoreDiscoveryTest, LegacyWarningIsAppendedToTheFoundText) {
    transport->answer = [] {
        SyncDiscovery discovery;
        discovery.candidates = {sampleEnvelopeBytes()};
        discovery.legacyWarning = QStringLiteral("Datei fehlt");
        return discovery;
    };
    std::unique_ptr<VaultStore> store = makeStoreFor(false);
    runStartup(*store);
    EXPECT_EQ(store->backupStatus(), found + QStringLiteral(" Legacy-Sicherung nicht geprüft: Datei fehlt"));
}

TEST_F(VaultStoreDiscoveryTest, CloudDatabaseWithoutUsableConfigurationStaysLocked) {
    // With useCloudKit set, a missing configuration reports unconfigured and one whose
    // schemaVersion is changed to 2 reports invalidConfiguration; the store locks without an
    // access status and discovery is never called.
    VaultCloudKitConfiguration invalid = testCloudConfiguration();
    invalid.schemaVersion = 2;
    struct Case {
        const char* name;
        std::optional<VaultCloudKitConfiguration> configuration;
        VaultSyncBackendError expected;
    };
    const Case cases[] = {
        {"none", std::nullopt, VaultSyncBackendError::unconfigured()},
        {"invalid", invalid, VaultSyncBackendError::invalidConfiguration()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VaultStore> store = makeAuthStore([&](VaultStore::Dependencies& deps) {
            deps.useCloudKit = true;
            deps.cloudKitConfiguration = c.configuration;
            deps.cloudKitTransport = transport;
        });
        runStartup(*store);
        EXPECT_EQ(store->state(), VaultStore::State::locked);
        EXPECT_FALSE(store->accessStatus());
        EXPECT_EQ(store->syncStatus(), c.expected.message());
        EXPECT_EQ(store->backupStatus(), c.expected.message());
        EXPECT_EQ(transport->discoverCalls(), 0);
    }
}

// discoverStartup must do nothing on an unlocked or authenticating store: no willChange signal,
// the same state, no startup operation left behind and no transport call.
TEST_F(VaultStoreDiscoveryTest, StartupDoesNothingWhileUnlockedOrAuthenticating) {
    for (const bool unlocked : {true, false}) {
        SCOPED_TRACE(unlocked ? "unlocked" : "authenticating");
        std::unique_ptr<VaultStore> store = makeStoreFor(false);
        if (unlocked)
            VaultStoreTestAccess::openSession(*store, VaultPayload(), std::nullopt);
        else
            VaultStoreTestAccess::setAuthenticating(*store, true);
        const VaultStore::State state = store->state();
        int changes = 0;
        // Counts willChange emissions to show that not even a transient change is published.
        QObject::connect(store.get(), &VaultStore::willChange, [&] { ++changes; });
        runStartup(*store);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(store->state(), state);
        EXPECT_FALSE(VaultStoreTestAccess::startupOperation(*store));
        EXPECT_EQ(transport->discoverCalls(), 0);
    }
}

// Startup discovery is held by the gated transport when unlock begins. Unlock cancels the startup
// request's session token and issues its own discovery. Releasing the first request finishes
// startup without applying its late result: the sealed candidate is not reported as found and
// authentication goes on. Releasing the second completes the unlock with the sealed payload.
TEST_F(VaultStoreDiscoveryTest, AnUnlockDuringStartupDiscoveryWinsOverItsLateResult) {
    const VaultPayload payload = payloadWithFolder(QStringLiteral("Bank"));
    const SealedVault sealed = sealVault(password, payload, derivation.function());
    answerCandidates({sealed.bytes});
    transport->gated = true;
    std::unique_ptr<VaultStore> store = makeStoreFor(false);
    const auto startup = observe(store->discoverStartup());
    ASSERT_EQ(transport->heldCount(), 1);

    store->unlock(password);
    scheduler->runPosted();
    // Two held requests: the startup one and the unlock's own discovery.
    ASSERT_EQ(transport->heldCount(), 2);
    EXPECT_TRUE(transport->requests().at(0).cancellation()->isSessionCancelled());
    EXPECT_FALSE(VaultStoreTestAccess::startupOperation(*store));

    transport->releaseNext();
    ASSERT_TRUE(startup->done);
    EXPECT_EQ(store->backupStatus(), noLocal);
    EXPECT_FALSE(store->accessStatus());
    EXPECT_EQ(store->syncStatus(), initialSync);
    EXPECT_TRUE(store->isAuthenticating());

    transport->releaseNext();
    EXPECT_EQ(store->state(), VaultStore::State::unlocked);
    EXPECT_EQ(store->vault(), payload);
    EXPECT_FALSE(store->errorMessage());
}

// Two startups in a row: both finish after release, the store ends in setup from the transport's
// default answer, and no startup operation remains.
TEST_F(VaultStoreDiscoveryTest, ALaterStartupReplacesAnEarlierOne) {
    transport->gated = true;
    std::unique_ptr<VaultStore> store = makeStoreFor(false);
    const auto first = observe(store->discoverStartup());
    const auto second = observe(store->discoverStartup());
    transport->releaseNext();
    transport->releaseNext();
    ASSERT_TRUE(first->done && second->done);
    EXPECT_EQ(store->state(), VaultStore::State::setup);
    EXPECT_FALSE(store->accessStatus());
    EXPECT_FALSE(VaultStoreTestAccess::startupOperation(*store));
}

// A discoverCloud started while unlocked fails with VaultSyncError::stale when the store locks
// before the answer arrives; bumping the sync generation alone also makes the late result fail.
TEST_F(VaultStoreDiscoveryTest, DiscoveryResultsAfterALockAreStale) {
    transport->gated = true;
    std::unique_ptr<VaultStore> store = makeStoreFor(false);
    VaultStoreTestAccess::openSession(*store, VaultPayload(), std::nullopt);
    const auto discovery = observe(store->discoverCloud());
    store->lock();
    transport->releaseNext();
    ASSERT_TRUE(discovery->done);
    const std::optional<VaultSyncError> error =
        thrownBy<VaultSyncError>([&] { std::rethrow_exception(discovery->error); });
    EXPECT_EQ(error, VaultSyncError::stale());

    // A generation change alone is enough.
    const auto again = observe(store->discoverCloud());
    VaultStoreTestAccess::setSyncGeneration(*store, VaultStoreTestAccess::syncGeneration(*store) + 1);
    transport->releaseNext();
    ASSERT_TRUE(again->done);
    EXPECT_TRUE(again->error);
}

// syncAccess returns a request with the caller's token and a backend context: for the folder
// backend the known directory, no selected directory or bookmark, and the product's legacy names;
// for the cloud database the test configuration and an expected account binding that stays empty
// until an open payload records one.
TEST_F(VaultStoreDiscoveryTest, SyncAccessNamesTheBackendToReach) {
    std::unique_ptr<VaultStore> folder = makeStoreFor(false);
    const SyncCancellationPtr token = SyncCancellation::make();
    const SyncAccessRequest folderRequest = folder->syncAccess(token);
    const auto* folderAccess = std::get_if<VaultFileProviderSyncAccess>(&folderRequest.context());
    ASSERT_NE(folderAccess, nullptr);
    EXPECT_EQ(folderAccess->knownDirectory, folder->knownBackupDirectory());
    EXPECT_FALSE(folderAccess->selectedDirectory);
    EXPECT_FALSE(folderAccess->bookmark);
    EXPECT_EQ(folderAccess->names, folder->product().legacyNames());
    EXPECT_EQ(folderRequest.cancellation(), token);

    std::unique_ptr<VaultStore> cloud = makeStoreFor(true);
    // Reads the account binding from a fresh cloud request, recording a failure and returning
    // empty when the context is not the cloud kind.
    const auto expectedAccount = [&]() -> std::optional<QByteArray> {
        const SyncAccessRequest request = cloud->syncAccess(token);
        const auto* access = std::get_if<VaultCloudKitSyncAccess>(&request.context());
        EXPECT_NE(access, nullptr);
        EXPECT_EQ(access->configuration, testCloudConfiguration());
        return access ? access->expectedAccountBinding : std::nullopt;
    };
    EXPECT_FALSE(expectedAccount());
    VaultPayload activated;
    // Binds the test configuration to an account id in the payload's cloud sync state; once a
    // session opens with it, syncAccess expects that account.
    activated.cloudKitSync =
        VaultCloudKitSyncState{VaultSyncBackendBinding{testCloudConfiguration(), QByteArrayLiteral("account-7")},
                               QString(64, QLatin1Char('e')),
                               {},
                               {},
                               std::nullopt};
    VaultStoreTestAccess::openSession(*cloud, activated, std::nullopt);
    EXPECT_EQ(expectedAccount(), QByteArrayLiteral("account-7"));
}

} // namespace
} // namespace hortel::testing
