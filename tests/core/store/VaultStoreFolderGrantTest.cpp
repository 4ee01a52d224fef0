/*
 * Exercises how a vault store asks for and records access to its backup folder. Each test builds a
 * store through grantStore. Its scripted transport answers or holds each grant request, and its
 * in-memory preferences show which bookmark was saved. grant starts a request and returns an
 * outcome that is only finished once the transport lets the request go. The cases cover a grant in
 * setup and while unlocked, a refusal, a session that ends while the transport holds the grant,
 * two overlapping grants, a failed bookmark restore, the folder panel path, and the demo product,
 * which refuses both ways.
 */
#include "core/store/StoreTestSupport.h"

#include "support/StoreDoubles.h"

#include "support/ScriptedGrantTransport.h"
#include "support/ScriptedPanels.h"
#include "support/TaskOutcome.h"
#include "sync-model/VaultSyncError.h"

namespace hortel::testing {
namespace {

// Expected error text when the demo product refuses a grant; it is checked for both the panel path
// and the direct call.
const QString grantRefusal = QStringLiteral("Dateizugriffe außerhalb der isolierten Demo sind deaktiviert.");
// Backup status shown after a successful grant; every grant that must succeed compares against it,
// whatever state the store was in.
const QString folderGrantedStatus = QStringLiteral(
    "Ordnerauswahl gespeichert. Inhalte und Passwort noch nicht geprüft; Hortel und Sicherungen bleiben unverändert.");

// A store with a backup folder, bookmarks kept in memory, the folder transport and the folder panel scripted.
class VaultStoreFolderGrantTest : public StoreFixture {
protected:
    // Registers the backup directory in the fake file system first. It then builds the store from
    // the fixture's shared preferences, transport and panels, so each test can inspect them
    // afterwards. The product defaults to the non-demo configuration.
    std::unique_ptr<VaultStore>
    grantStore(const VaultProductConfiguration& product = VaultProductConfiguration::morvane()) {
        files.addDirectory(backup, 7);
        return makeStore([&](VaultStore::Dependencies& d) {
            d.product = product;
            d.backupDirectory = backup;
            d.preferences = preferences;
            d.syncTransport = transport;
            d.filePanels = panels;
            // A bookmark names the folder's path.
            d.bookmarkAccess =
                VaultBookmarkAccess([](const QString&) { return false; }, [](const QString&) {},
                                    [](const QString& path, bool) { return path.toUtf8(); },
                                    [](const QByteArray& bookmark) { return QString::fromUtf8(bookmark); });
        });
    }

    // Runs the grant to its end or to its wait on the transport.
    std::shared_ptr<TaskOutcome<bool>> grant(VaultStore& store, std::optional<QString> folder,
                                             std::optional<QUuid> session = std::nullopt) {
        // observe captures the task's result. While the transport holds the grant, the outcome
        // stays unfinished until release is called.
        return observe(store.grantBackupFolderAccess(std::move(folder), session));
    }

    // The folder the store knows as its backup directory; most grants name it, so the transport
    // sees it as both known and selected.
    const QString backup = QStringLiteral("/mem/share/backups");
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    // Shared by every store built within one test, so holdGrants and error carry over between loop
    // cases and must be reset per case.
    std::shared_ptr<ScriptedGrantTransport> transport = std::make_shared<ScriptedGrantTransport>();
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
};

// A grant from setup ends in a locked store with a fresh session, the stored bookmark and a
// rescheduled discovery, and the earlier error is cleared.
TEST_F(VaultStoreFolderGrantTest, AGrantInSetUpStoresTheBookmarkAndOpensANewLockedSession) {
    const auto store = grantStore();
    VaultStoreTestAccess::setState(*store, VaultStore::State::setup);
    // A sync run is marked as in flight, so the test can see the grant cancel it.
    const auto running = SyncCancellation::make();
    VaultStoreTestAccess::setSyncCancellation(*store, running);
    store->setErrorMessage(QStringLiteral("alt"));
    const QUuid session = store->sessionID();
    // The transport returns this bookmark, which must reach the preferences unchanged.
    transport->bookmark = QByteArrayLiteral("granted");

    const auto outcome = grant(*store, backup);
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->value, true);
    EXPECT_TRUE(running->isSessionCancelled()) << "a run in flight stops";

    // The single request carries the file provider context: both directories equal the configured
    // backup folder, and no previous bookmark is passed.
    ASSERT_EQ(transport->requests.size(), 1u);
    const auto& access = std::get<VaultFileProviderSyncAccess>(transport->requests[0].context());
    EXPECT_EQ(access.knownDirectory, backup);
    EXPECT_EQ(access.selectedDirectory, backup);
    EXPECT_FALSE(access.bookmark);
    EXPECT_EQ(access.names, VaultLegacyNames::morvane());

    EXPECT_EQ(preferences->stored, QByteArrayLiteral("granted"));
    EXPECT_TRUE(store->hasSavedBackupFolderSelection());
    EXPECT_EQ(VaultStoreTestAccess::bookmarkScope(*store), backup);
    EXPECT_EQ(store->state(), VaultStore::State::locked);
    EXPECT_NE(store->sessionID(), session);
    EXPECT_EQ(store->backupStatus(), folderGrantedStatus);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(store->accessStatus());
    EXPECT_EQ(scheduler->pendingCount(), 1) << "start-up discovery runs again";
}

// While unlocked, the grant leaves the session and vault alone and schedules nothing. A trailing
// slash on the folder still counts as the backup folder.
TEST_F(VaultStoreFolderGrantTest, AGrantWhileUnlockedKeepsTheSession) {
    const auto store = grantStore();
    VaultPayload vault;
    vault.folders.append(Folder{QUuid::createUuid(), QStringLiteral("Bank")});
    VaultStoreTestAccess::openSession(*store, vault, sampleEnvelopeBytes());
    const QUuid session = store->sessionID();

    const auto outcome = grant(*store, backup + QStringLiteral("/"));
    EXPECT_EQ(outcome->value, true);
    EXPECT_EQ(store->state(), VaultStore::State::unlocked);
    EXPECT_EQ(store->sessionID(), session);
    EXPECT_EQ(store->vault(), vault);
    EXPECT_EQ(store->backupStatus(), folderGrantedStatus);
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

// A transport error becomes both the error message and the backup status. The preferences, the
// saved selection and the backup directory stay as they were.
TEST_F(VaultStoreFolderGrantTest, ARefusedFolderShowsTheTransportsTextAndStoresNothing) {
    const auto store = grantStore();
    const QString before = store->backupStatus();
    transport->error = std::make_exception_ptr(VaultSyncError::invalid());
    const auto outcome = grant(*store, QStringLiteral("/mem/other"));
    EXPECT_EQ(outcome->value, false);
    EXPECT_EQ(store->errorMessage(), VaultSyncError::invalid().message());
    EXPECT_EQ(store->backupStatus(), VaultSyncError::invalid().message());
    EXPECT_NE(before, store->backupStatus());
    EXPECT_FALSE(preferences->stored);
    EXPECT_FALSE(store->hasSavedBackupFolderSelection());
    EXPECT_EQ(store->backupDirectory(), backup);
}

// While the transport holds the grant, the session ends by locking or by the idle limit. The late
// result, success or failure, is dropped without storing or reporting anything.
TEST_F(VaultStoreFolderGrantTest, AGrantWhoseSessionEndedMeanwhileStoresNothingAndSaysNothing) {
    const struct {
        const char* name;
        std::function<void(VaultStore&)> meanwhile;
        bool transportFails;
    } cases[] = {
        {"locked", [](VaultStore& store) { store.lock(); }, false},
        {"locked, the transport then fails", [](VaultStore& store) { store.lock(); }, true},
        {"idle time-out", [this](VaultStore&) { clock->advance(VaultStore::idleLimitSeconds); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = grantStore();
        VaultStoreTestAccess::openSession(*store, VaultPayload(), sampleEnvelopeBytes());
        const QString before = store->backupStatus();
        transport->holdGrants = true;
        // Reset for each case because the transport is shared; only the second case lets the held
        // grant fail after the lock.
        transport->error = c.transportFails ? std::make_exception_ptr(VaultSyncError::stale()) : nullptr;
        const auto outcome = grant(*store, backup);
        // The grant must be parked in the transport before the session ends, or the case would not
        // test a late answer.
        ASSERT_EQ(transport->waiting(), 1);
        // In the idle case only the clock moves, with no explicit time-out check before the held
        // grant resumes.
        c.meanwhile(*store);
        transport->release();
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->value, false);
        EXPECT_FALSE(preferences->stored);
        EXPECT_FALSE(store->hasSavedBackupFolderSelection());
        EXPECT_FALSE(store->errorMessage());
        EXPECT_EQ(store->backupStatus(), before);
    }
}

// Starting a second grant cancels the first, which then completes false and leaves no error; only
// the second grant's result is kept.
TEST_F(VaultStoreFolderGrantTest, ANewerGrantCancelsTheOlderOne) {
    const auto store = grantStore();
    transport->holdGrants = true;
    const auto first = grant(*store, backup);
    const auto second = grant(*store, backup);
    // Both held requests are released, the first one already superseded.
    transport->release();
    transport->release();
    EXPECT_EQ(first->value, false);
    EXPECT_EQ(second->value, true);
    EXPECT_FALSE(store->errorMessage()) << "the cancelled grant says nothing";
    EXPECT_EQ(store->backupStatus(), folderGrantedStatus);
}

// The saved bookmark resolves to a different folder, so reading inside the backup folder fails
// until a grant replaces that bookmark.
TEST_F(VaultStoreFolderGrantTest, AGrantEndsAFailedBookmarkRestore) {
    // Under the fixture's bookmark access a bookmark is the folder path in UTF-8, so this stored
    // value points at the other directory.
    preferences->stored = QByteArrayLiteral("/mem/elsewhere");
    files.addDirectory(QStringLiteral("/mem/elsewhere"), 8);
    const auto store = grantStore();
    files.put(backup + QStringLiteral("/current.json"), sampleEnvelopeBytes());
    EXPECT_TRUE(thrownBy<VaultAccessFailure>(
        [&] { store->readRequired(backup + QStringLiteral("/current.json"), QStringLiteral("Lesen")); }));

    // The granted bookmark resolves to the backup folder itself.
    transport->bookmark = backup.toUtf8();
    EXPECT_EQ(grant(*store, backup)->value, true);
    EXPECT_EQ(store->readRequired(backup + QStringLiteral("/current.json"), QStringLiteral("Lesen")),
              files.file(backup + QStringLiteral("/current.json")));
    EXPECT_EQ(preferences->stored, backup.toUtf8());
}

// Without a folder argument, the store cancels the running authentication at once and posts the
// folder panel; the panel's answer then drives the grant.
TEST_F(VaultStoreFolderGrantTest, ThePanelAsksForTheBackupFolder) {
    const auto store = grantStore();
    VaultStoreTestAccess::setAuthenticating(*store, true);
    store->grantBackupFolderAccess();
    EXPECT_FALSE(store->isAuthenticating()) << "a running authentication is cancelled";
    // The panel is shown only once posted work runs.
    scheduler->runPosted();
    ASSERT_EQ(panels->shown().size(), 1u);
    const ScriptedPanels::Shown& shown = panels->shown()[0];
    EXPECT_EQ(shown.kind, ScriptedPanels::Kind::chooseFolder);
    EXPECT_EQ(shown.folder.title, QStringLiteral("Sicherungsordner freigeben"));
    EXPECT_EQ(shown.folder.prompt, QStringLiteral("Ordner freigeben"));
    EXPECT_EQ(shown.folder.startDirectory, backup);

    panels->answer(backup);
    // transport->bookmark is not set in this test, so the stored value is the scripted transport's
    // own bookmark.
    EXPECT_EQ(preferences->stored, QByteArrayLiteral("bookmark"));
    EXPECT_EQ(store->backupStatus(), folderGrantedStatus);

    // Cancelled, or answered after the session ended: nothing.
    preferences->stored.reset();
    // First round: the panel is cancelled. Second round: the store is locked before the answer
    // arrives. Neither round reaches the transport, so the request count stays at the one from the
    // first answer.
    store->grantBackupFolderAccess();
    scheduler->runPosted();
    panels->answer(std::nullopt);
    store->grantBackupFolderAccess();
    scheduler->runPosted();
    store->lock();
    panels->answer(backup);
    EXPECT_EQ(transport->requests.size(), 1u);
    EXPECT_FALSE(preferences->stored);
}

// The demo store gets no backup directory or preferences. Both the panel path and a direct grant
// set the refusal text without showing a panel or calling the transport.
TEST_F(VaultStoreFolderGrantTest, TheDemonstrationRefusesBothWays) {
    const auto store = makeStore([&](VaultStore::Dependencies& d) {
        d.product = VaultProductConfiguration::morvaneDemo();
        d.syncTransport = transport;
        d.filePanels = panels;
    });
    store->grantBackupFolderAccess();
    scheduler->runPosted();
    EXPECT_EQ(store->errorMessage(), grantRefusal);
    EXPECT_TRUE(panels->shown().empty());

    // Cleared so that the direct grant must set the refusal again.
    store->setErrorMessage(std::nullopt);
    EXPECT_EQ(grant(*store, backup)->value, false);
    EXPECT_EQ(store->errorMessage(), grantRefusal);
    EXPECT_TRUE(transport->requests.empty());
}

} // namespace
} // namespace hortel::testing
