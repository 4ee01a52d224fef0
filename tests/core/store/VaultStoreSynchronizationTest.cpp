/*
 * Tests how the store runs synchronization over a scripted transport. It covers the spacing and
 * dropping of requests, the manual backup, what a folder or CloudKit exchange carries and how
 * failures appear in the sync status. It also covers an edit, lock, commit or new session that
 * arrives while an exchange is out. Runs start either through requestSynchronization with the
 * scheduler drained, or directly through synchronizeNow, and the transport records every exchange
 * it receives. The staleness fixture gates the transport, so events can be slipped in before a
 * held exchange is released.
 */
#include "core/store/VaultStoreSynchronizationSupport.h"

namespace hortel::testing {
namespace {

class VaultStoreSynchronizationTest : public SyncRunFixture {
protected:
    // Requests a run and lets the scheduler start whatever it scheduled.
    void request(bool force = false) {
        store->requestSynchronization(force);
        // Draining the scheduler starts any run the request posted, so the exchange count can be
        // read right after.
        scheduler->runPosted();
    }
};

TEST_F(VaultStoreSynchronizationTest, UnforcedRequestsWaitTwentySecondsAfterTheLastRunBegan) {
    openFolderVault(withRevisions({}, {entry(QStringLiteral("A"))}), true);
    // Spacing is measured from this start time on the fake clock.
    const double start = clock->monotonicNow();

    request();
    EXPECT_EQ(transport->exchangeCalls(), 1);
    // Once the run completes, neither a task nor a scheduled call is left.
    EXPECT_FALSE(VaultStoreTestAccess::hasSyncTask(*store));
    EXPECT_FALSE(VaultStoreTestAccess::scheduledSync(*store));

    clock->advanceTo(start + 19.9);
    request();
    // At 19.9 s the request falls within the 20 s spacing and is dropped.
    EXPECT_EQ(transport->exchangeCalls(), 1);

    clock->advanceTo(start + 20.0);
    request();
    // At exactly 20 s after the last start, it runs.
    EXPECT_EQ(transport->exchangeCalls(), 2);

    // Forced requests skip the spacing.
    request(true);
    EXPECT_EQ(transport->exchangeCalls(), 3);
}

TEST_F(VaultStoreSynchronizationTest, RequestsWhileATaskExistsAreDroppedNotQueued) {
    openFolderVault(withRevisions({}, {}), true);
    // Gated exchanges stay held at the transport, which keeps the task alive.
    transport->gateExchanges = true;

    request(true);
    ASSERT_EQ(transport->heldCount(), 1);
    request(true);
    request();
    // Both requests made while the task exists are dropped rather than queued, so nothing is
    // pending.
    EXPECT_EQ(scheduler->pendingCount(), 0);
    ASSERT_TRUE(transport->releaseNext());
    EXPECT_EQ(transport->exchangeCalls(), 1);
    EXPECT_FALSE(VaultStoreTestAccess::hasSyncTask(*store));

    request(true);
    EXPECT_EQ(transport->exchangeCalls(), 2);
    transport->releaseNext();
}

TEST_F(VaultStoreSynchronizationTest, NothingIsScheduledWithoutAutomaticSyncOrAnOpenVaultOrWhileEditing) {
    openFolderVault(withRevisions({}, {}), false);
    // Without automatic sync, even a forced request schedules nothing.
    store->requestSynchronization(true);
    EXPECT_EQ(scheduler->pendingCount(), 0);
    // A direct run still happens.
    runOnce();
    EXPECT_EQ(transport->exchangeCalls(), 1);

    openFolderVault(withRevisions({}, {}), true);
    // An open edit token blocks scheduling as well.
    const QUuid token = store->beginEditing();
    store->requestSynchronization(true);
    EXPECT_EQ(scheduler->pendingCount(), 0);
    runOnce();
    EXPECT_EQ(transport->exchangeCalls(), 1);
    // Releasing the last editor asks for a forced run.
    store->endEditing(token);
    scheduler->runPosted();
    // The release posts a forced run, and draining the scheduler starts it.
    EXPECT_EQ(transport->exchangeCalls(), 2);

    store->lock();
    store->requestSynchronization(true);
    // A locked store schedules nothing.
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(VaultStoreSynchronizationTest, BackupNowRunsRegardlessOfTheSettingAndTheSpacingButNeverWhenLocked) {
    openFolderVault(withRevisions({}, {entry(QStringLiteral("A"))}), false);

    store->backupEncryptedVaultNow();
    EXPECT_EQ(transport->exchangeCalls(), 0) << "the run starts later, not inside the call";
    scheduler->runPosted();
    EXPECT_EQ(transport->exchangeCalls(), 1);
    EXPECT_FALSE(VaultStoreTestAccess::hasSyncTask(*store)) << "it is not the scheduled task";

    // Straight after the first run, well within the spacing of automatic runs.
    store->backupEncryptedVaultNow();
    scheduler->runPosted();
    EXPECT_EQ(transport->exchangeCalls(), 2);

    store->lock();
    store->backupEncryptedVaultNow();
    // When locked, the backup posts nothing at all.
    EXPECT_EQ(scheduler->pendingCount(), 0);
    EXPECT_EQ(transport->exchangeCalls(), 2);
}

TEST_F(VaultStoreSynchronizationTest, BackupNowOfAReleasedStoreEndsQuietly) {
    openFolderVault(withRevisions({}, {}), false);
    store->backupEncryptedVaultNow();
    // The store is released before the posted run starts, so that run ends without reaching the
    // transport.
    store.reset();
    scheduler->runPosted();
    EXPECT_EQ(transport->exchangeCalls(), 0);
}

TEST_F(VaultStoreSynchronizationTest, FolderRequestCarriesOutboxAndSeenNames) {
    VaultPayload payload = withRevisions({}, {entry(QStringLiteral("A"))});
    const SyncPendingFile queued = SyncCommitCodec::seal(*payload.syncState, key);
    payload.syncOutbox = QList<SyncPendingFile>{queued};
    // Seen names enter the payload unsorted and arrive as a set of known names, so their order
    // does not matter.
    payload.syncSeen = QStringList{QStringLiteral("b"), QStringLiteral("a")};
    openFolderVault(payload);

    runOnce();
    ASSERT_EQ(transport->exchangeCalls(), 1);
    const SyncExchangeRequest& sent = transport->exchanges().front();
    EXPECT_EQ(sent.vaultID, SyncCommitCodec::vaultID(key));
    EXPECT_EQ(sent.pending, QList<SyncPendingFile>{queued});
    EXPECT_EQ(sent.known, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    // A folder exchange sends no checkpoint.
    EXPECT_FALSE(sent.checkpoint);
    // The acknowledged commit has left the outbox.
    EXPECT_EQ(store->vault().syncOutbox, QList<SyncPendingFile>());
    // The outbox change is saved, so the payload on disk matches the store's.
    EXPECT_EQ(payloadOnDisk(), store->vault());
}

TEST_F(VaultStoreSynchronizationTest, OlderVaultCommitsItsFirstStateBeforeTheExchange) {
    VaultPayload legacy;
    legacy.entries = {entry(QStringLiteral("Mail"))};
    // The legacy file's bytes are kept to check the bootstrap file built from them.
    const QByteArray before = openFolderVault(legacy);

    runOnce();
    ASSERT_EQ(transport->exchangeCalls(), 1);
    const QList<SyncPendingFile>& sent = transport->exchanges().front().pending;
    // Two pending files are sent: the bootstrap of the legacy file, named after its digest, and
    // then the commit of the state made for the legacy entries.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], bootstrapOf(before));
    EXPECT_TRUE(sent[1].name.endsWith(QStringLiteral(".commit")));
    EXPECT_EQ(opened(sent[1]), *store->vault().syncState);
    // The run also leaves a rescue copy behind.
    EXPECT_FALSE(rescueCopies().isEmpty());
    EXPECT_EQ(store->vault().syncOutbox, QList<SyncPendingFile>());
    EXPECT_EQ(payloadOnDisk(), store->vault());
}

TEST_F(VaultStoreSynchronizationTest, TooManySeenNamesNeverReachTheTransport) {
    VaultPayload payload = withRevisions({}, {});
    QStringList seen;
    // The loop runs up to maximumSeenNames inclusive, which is one name more than the limit.
    for (int i = 0; i <= VaultCloudKitSyncState::maximumSeenNames; ++i)
        seen << QStringLiteral("n%1").arg(i);
    payload.syncSeen = seen;
    openFolderVault(payload);

    runOnce();
    // The limit is checked before the exchange, and the status shows the limit error in the folder
    // text.
    EXPECT_EQ(transport->exchangeCalls(), 0);
    EXPECT_EQ(store->syncStatus(), folderFailure(VaultSyncError::limit().message()));
    EXPECT_FALSE(VaultStoreTestAccess::syncOperation(*store));
}

TEST_F(VaultStoreSynchronizationTest, TransportFailureIsShownAndNothingChanges) {
    std::vector<ShownFailure> cases = failuresWithoutOwnMessage();
    // A backend error is added to the failures that lack their own message; its message must be
    // shown as it stands.
    cases.push_back({"a backend error", [] { throw VaultSyncBackendError::unconfigured(); },
                     VaultSyncBackendError::unconfigured().message()});
    for (const ShownFailure& c : cases) {
        SCOPED_TRACE(c.name);
        openFolderVault(withRevisions({}, {}));
        const VaultPayload before = store->vault();
        // The transport raises each failure in place of an answer, and the store must show its
        // text and leave the vault unchanged.
        transport->exchangeAnswer = [&](const SyncExchangeRequest&) -> SyncExchangeResult {
            c.raise();
            return {};
        };
        runOnce();
        EXPECT_EQ(store->syncStatus(), folderFailure(c.text));
        EXPECT_EQ(store->vault(), before);
    }
}

TEST_F(VaultStoreSynchronizationTest, TheFailureNamesABackupFolderGivenWithATrailingSlash) {
    openVault(withRevisions({}, {}), [&](VaultStore::Dependencies& d) {
        d.syncTransport = transport;
        // The trailing slash must not produce an empty folder name; the status names Sicherung.
        d.backupDirectory = QStringLiteral("/mem/share/Sicherung/");
    });
    transport->exchangeAnswer = [](const SyncExchangeRequest&) -> SyncExchangeResult {
        throw VaultSyncBackendError::unconfigured();
    };
    runOnce();
    EXPECT_EQ(store->syncStatus(),
              QStringLiteral("Lokal verfügbar; Synchronisation ausstehend im Ordner „Sicherung“: ") +
                  VaultSyncBackendError::unconfigured().message());
}

TEST_F(VaultStoreSynchronizationTest, CloudKitRunsNeedConfigurationAndActivation) {
    const QString prefix = QStringLiteral("Lokal verfügbar; CloudKit-Abgleich ausstehend: ");
    struct Case {
        const char* name;
        bool configured;
        bool activatedVault;
        QString reason;
    };
    // Each case lacks one precondition: without configuration the unconfigured reason is shown,
    // and without activation the migration-required reason.
    const Case cases[] = {
        {"unconfigured", false, true, VaultSyncBackendError::unconfigured().message()},
        {"not activated", true, false, VaultSyncBackendError::migrationRequired().message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VaultPayload plain = withRevisions({}, {});
        openCloudVault(c.activatedVault ? activated(plain) : plain, c.configured);
        runOnce();
        EXPECT_EQ(store->syncStatus(), prefix + c.reason);
    }
    // Neither case reaches the transport.
    EXPECT_EQ(transport->exchangeCalls(), 0);
}

TEST_F(VaultStoreSynchronizationTest, CloudKitRequestCarriesTheCloudState) {
    VaultPayload payload = activated(withRevisions({}, {}));
    const SyncPendingFile queued = SyncCommitCodec::seal(*payload.syncState, key);
    payload.cloudKitSync->pending = {queued};
    payload.cloudKitSync->seen = {queued.name};
    // The pending commit, its name marked as seen and a checkpoint are set, so the request can be
    // checked for each of them.
    payload.cloudKitSync->checkpoint = QByteArray("resume");
    openCloudVault(payload);
    transport->exchangeAnswer = [](const SyncExchangeRequest&) {
        SyncExchangeResult result;
        // The answer returns the same binding, acknowledges nothing and brings no files.
        result.backendBinding = syncBinding();
        return result;
    };

    runOnce();
    ASSERT_EQ(transport->exchangeCalls(), 1);
    const SyncExchangeRequest& sent = transport->exchanges().front();
    EXPECT_EQ(sent.pending, QList<SyncPendingFile>{queued});
    EXPECT_EQ(sent.known, QSet<QString>{queued.name});
    EXPECT_EQ(sent.checkpoint, QByteArray("resume"));
    // A CloudKit run carries a CloudKit access context, unlike a folder run.
    EXPECT_TRUE(std::holds_alternative<VaultCloudKitSyncAccess>(sent.access.context()));
    // Nothing acknowledged, nothing new: the stored state stays as it was.
    EXPECT_EQ(store->syncStatus(), QStringLiteral("Lokal gespeichert · 1 ausstehend · keine neuen Änderungen. "
                                                  "iCloud-Abfrage abgeschlossen; Empfang auf anderem Mac noch nicht "
                                                  "bestätigt."));
    EXPECT_EQ(store->vault().cloudKitSync, payload.cloudKitSync);

    // A state bound to another vault is refused before anything is sent.
    payload.cloudKitSync->vaultID = QString(64, QLatin1Char('a'));
    openCloudVault(payload);
    runOnce();
    // The count stays at one, because the refused run sends nothing.
    EXPECT_EQ(transport->exchangeCalls(), 1);
    EXPECT_EQ(store->syncStatus(), QStringLiteral("Lokal verfügbar; CloudKit-Abgleich ausstehend: ") +
                                       VaultSyncBackendError::accountChanged().message());
}

// --- Events while the exchange is out ---

class VaultStoreSynchronizationStalenessTest : public VaultStoreSynchronizationTest {
protected:
    // Starts a run whose exchange would bring a new entry and holds it at the transport.
    std::shared_ptr<TaskOutcome<void>> startHeldRun() {
        openFolderVault(withRevisions({}, {entry(QStringLiteral("A"))}));
        // The remote commit records an entry titled Remote, and finish checks that it was never
        // applied.
        const SyncPendingFile incoming = remoteCommit(QStringLiteral("Remote"));
        transport->exchangeAnswer = [incoming](const SyncExchangeRequest&) {
            SyncExchangeResult result;
            result.files = {incoming};
            return result;
        };
        transport->gateExchanges = true;
        // observe holds the outcome while the exchange waits at the gate.
        auto outcome = observe(store->synchronizeNow());
        EXPECT_EQ(transport->heldCount(), 1);
        return outcome;
    }

    void finish(const std::shared_ptr<TaskOutcome<void>>& outcome) {
        ASSERT_TRUE(transport->releaseNext());
        ASSERT_TRUE(outcome->done);
        // The run completes, but its result is discarded and the sync operation is cleared.
        EXPECT_FALSE(titles().contains(QStringLiteral("Remote")));
        EXPECT_FALSE(VaultStoreTestAccess::syncOperation(*store));
    }
};

TEST_F(VaultStoreSynchronizationStalenessTest, AnEditBegunMeanwhileDiscardsTheResultWithTheStaleText) {
    const auto outcome = startHeldRun();
    store->beginEditing();
    finish(outcome);
    // An edit begun while the exchange is out makes the result stale, and the status shows the
    // stale error in the folder text.
    EXPECT_EQ(store->syncStatus(), folderFailure(VaultSyncError::stale().message()));
}

TEST_F(VaultStoreSynchronizationStalenessTest, ALockMeanwhileShowsNothing) {
    const auto outcome = startHeldRun();
    // The status is captured before the lock, and a lock during the run must leave it unchanged.
    const QString before = store->syncStatus();
    store->lock();
    finish(outcome);
    EXPECT_EQ(store->syncStatus(), before);
}

TEST_F(VaultStoreSynchronizationStalenessTest, ALocalCommitMeanwhileKeepsItsStatusAndAppliesNothing) {
    const auto outcome = startHeldRun();
    ASSERT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
    // The local commit's own status and vault must survive the late result.
    const QString committed = store->syncStatus();
    const VaultPayload afterCommit = store->vault();
    finish(outcome);
    EXPECT_EQ(store->syncStatus(), committed);
    EXPECT_EQ(store->vault(), afterCommit);
}

TEST_F(VaultStoreSynchronizationStalenessTest, AnEarlierSessionsTaskNeverClearsALaterOne) {
    const QByteArray bytes = openFolderVault(withRevisions({}, {}), true);
    transport->gateExchanges = true;
    request(true);
    ASSERT_EQ(transport->heldCount(), 1);

    store->lock();
    // A new session opens on the same store with the same key and bytes while the first task is
    // still held.
    VaultStoreTestAccess::openSession(*store, key, withRevisions({}, {}), bytes);
    request(true);
    ASSERT_EQ(transport->heldCount(), 2);
    const std::optional<QUuid> later = VaultStoreTestAccess::scheduledSync(*store);
    ASSERT_TRUE(later);

    ASSERT_TRUE(transport->releaseNext());
    // Releasing the earlier session's exchange leaves the later session's schedule, task and
    // operation in place.
    EXPECT_EQ(VaultStoreTestAccess::scheduledSync(*store), later);
    EXPECT_TRUE(VaultStoreTestAccess::hasSyncTask(*store));
    EXPECT_TRUE(VaultStoreTestAccess::syncOperation(*store));

    ASSERT_TRUE(transport->releaseNext());
    // Only the release of the later exchange clears them.
    EXPECT_FALSE(VaultStoreTestAccess::hasSyncTask(*store));
    EXPECT_FALSE(VaultStoreTestAccess::syncOperation(*store));
}

TEST_F(VaultStoreSynchronizationStalenessTest, AReleasedStoreEndsItsTaskQuietly) {
    openFolderVault(withRevisions({}, {}), true);
    transport->gateExchanges = true;
    request(true);
    ASSERT_EQ(transport->heldCount(), 1);
    store.reset();
    // The exchange is released after the store is gone, and the release must still go through.
    EXPECT_TRUE(transport->releaseNext());
}

} // namespace
} // namespace hortel::testing
