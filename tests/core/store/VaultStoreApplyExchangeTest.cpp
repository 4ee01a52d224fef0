/*
 * Tests how the store applies a sync exchange result. Received commit and bootstrap files are
 * opened and merged into the vault, acknowledged names leave the outbox, and seen names make a
 * repeated delivery a no-op. One bad file rejects the whole exchange without writing, and a legacy
 * file is folded in or reported as a warning. Further tests cover the status line, the conflict
 * count, ordered merging of files opened on threads, files that reuse or respell a known head,
 * session changes during a background merge, and cloud answers from a foreign account or vault.
 * The SyncRunFixture base supplies the store, in-memory files, transport, key and helpers such as
 * applyExchange and runOnce.
 */
#include "core/store/VaultStoreSynchronizationSupport.h"
#include "core/sync-model/CommitFixtures.h"

#include "model/CipherError.h"
#include "model/HortelError.h"
#include "support/GatedBackgroundExecutor.h"
#include "support/ThreadsCannotStart.h"

#include <system_error>
#include <thread>

namespace hortel::testing {
namespace {

// Status line of a folder exchange with no pending or provided files and no changes; empty
// exchanges and repeated deliveries must produce exactly this.
const QString nothingNew = QStringLiteral("Lokal gespeichert · 0 ausstehend · 0 bereitgestellt · keine neuen "
                                          "Änderungen. Kein Nachweis des Cloud-Uploads oder der Ankunft auf einem "
                                          "anderen Mac.");

class VaultStoreApplyExchangeTest : public SyncRunFixture {
protected:
    // A folder vault with empty lists, so an empty exchange changes nothing.
    QByteArray openSettled(VaultPayload payload = withRevisions({}, {entry(QStringLiteral("A"))})) {
        // With an empty outbox and seen list, an empty exchange has nothing to acknowledge or
        // skip. The bytes openFolderVault returns must then stay on disk unchanged.
        payload.syncOutbox = QList<SyncPendingFile>();
        payload.syncSeen = QStringList();
        return openFolderVault(payload);
    }

    // Wraps received files into a result with no acknowledgements, legacy file or binding.
    SyncExchangeResult delivering(const QList<SyncPendingFile>& files) {
        SyncExchangeResult result;
        result.files = files;
        return result;
    }
};

TEST(VaultStoreExchangeStatusText, ComposesTheFragmentsInOrder) {
    using Summary = VaultStore::ExchangeSummary;
    // Summary fields are read positionally, as the cases show. They are pending count, provided
    // count, changes received, more files next run, conflict count, and the legacy warning text if
    // any.
    struct Case {
        const char* name;
        bool cloudKit;
        Summary summary;
        QString expected;
    };
    const QString folderEnd =
        QStringLiteral(". Kein Nachweis des Cloud-Uploads oder der Ankunft auf einem anderen Mac.");
    // The cloud cases omit the provided count. With files provided (2) they confirm the transfer;
    // with none they report only the query. A legacy warning is appended after the final sentence
    // in both modes.
    const Case cases[] = {
        {"folder, nothing", false, Summary{}, nothingNew},
        {"folder, everything", false, Summary{3, 12, true, true, 1, QStringLiteral("kaputt")},
         QStringLiteral("Lokal gespeichert · 3 ausstehend · 12 bereitgestellt · Änderungen empfangen · weitere Dateien "
                        "werden im nächsten Durchlauf geprüft · 1 Konflikte: Varianten und Löschwünsche bleiben "
                        "erhalten") +
             folderEnd + QStringLiteral(" Legacy-Sicherung nicht geprüft: kaputt")},
        {"cloud, uploaded", true, Summary{0, 2, true, false, 1, std::nullopt},
         QStringLiteral("Lokal gespeichert · 0 ausstehend · Änderungen empfangen · 1 Konflikte: Varianten und "
                        "Löschwünsche bleiben erhalten. Übertragung an iCloud bestätigt; Empfang auf anderem Mac noch "
                        "nicht bestätigt.")},
        {"cloud, query only", true, Summary{1, 0, false, true, 0, QStringLiteral("w")},
         QStringLiteral("Lokal gespeichert · 1 ausstehend · keine neuen Änderungen · weitere Dateien werden im "
                        "nächsten Durchlauf geprüft. iCloud-Abfrage abgeschlossen; Empfang auf anderem Mac noch nicht "
                        "bestätigt. Legacy-Sicherung nicht geprüft: w")},
    };
    // SCOPED_TRACE names the failing case in the test output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VaultStore::exchangeStatusText(c.cloudKit, c.summary), c.expected);
    }
}

TEST(VaultStoreConflictCount, CountsRegistersWithSeveralHeadsOneOfThemLive) {
    const QUuid origin = QUuid::createUuid();
    VaultEntry value;
    value.id = origin;
    value.title = QStringLiteral("x");
    const auto recorded = [&](const std::optional<VaultEntry>& v) {
        VaultSyncState state;
        // Each state records one head for origin under a fresh random id, so merging two states
        // gives the register two heads.
        state.setEntry(origin, v, {}, QUuid::createUuid(), 1);
        return state;
    };
    // One head is no conflict.
    EXPECT_EQ(VaultStore::conflictCount(recorded(value)), 0);
    // A live head beside a deletion counts as one conflict.
    EXPECT_EQ(VaultStore::conflictCount(recorded(value).merging(recorded(std::nullopt))), 1);
    // Two live heads also count once, because registers are counted, not heads.
    EXPECT_EQ(VaultStore::conflictCount(recorded(value).merging(recorded(value))), 1);
    // Two deletions count nothing, since no head is live.
    EXPECT_EQ(VaultStore::conflictCount(recorded(std::nullopt).merging(recorded(std::nullopt))), 0);
}

TEST_F(VaultStoreApplyExchangeTest, AnEmptyExchangeWritesNothing) {
    const QByteArray before = openSettled();
    const VaultPayload vault = store->vault();
    // An empty result leaves the file, the vault and the status exactly as they were.
    applyExchange(SyncExchangeResult{});
    EXPECT_EQ(*files.file(vaultPath), before);
    EXPECT_EQ(store->vault(), vault);
    EXPECT_EQ(store->syncStatus(), nothingNew);
}

TEST_F(VaultStoreApplyExchangeTest, TheSameCommitTwiceIsMergedOnce) {
    openSettled();
    const SyncPendingFile incoming = remoteCommit(QStringLiteral("Remote"));

    // The first delivery merges "Remote" and records the file name in syncSeen, and the file on
    // disk matches the vault in memory.
    applyExchange(delivering({incoming}));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("A"), QStringLiteral("Remote")}));
    EXPECT_EQ(store->vault().syncSeen, QStringList{incoming.name});
    EXPECT_TRUE(store->syncStatus().contains(QStringLiteral("Änderungen empfangen")));
    EXPECT_EQ(payloadOnDisk(), store->vault());

    const QByteArray written = *files.file(vaultPath);
    const std::uint64_t generation = VaultStoreTestAccess::syncGeneration(*store);
    // The name is already seen, so the second delivery merges nothing. The file bytes and the sync
    // generation stay the same, and the status says nothing new.
    applyExchange(delivering({incoming}));
    EXPECT_EQ(store->syncStatus(), nothingNew);
    EXPECT_EQ(*files.file(vaultPath), written);
    EXPECT_EQ(VaultStoreTestAccess::syncGeneration(*store), generation);
}

TEST_F(VaultStoreApplyExchangeTest, AcknowledgedFilesLeaveTheOutboxInOrder) {
    VaultPayload payload = withRevisions({}, {entry(QStringLiteral("A"))});
    // The bootstrap is a sealed whole-vault file, queued ahead of the commit.
    const QByteArray bootstrapBytes = sealedVaultFile(VaultPayload());
    const SyncPendingFile bootstrap = bootstrapOf(bootstrapBytes);
    const SyncPendingFile commit = SyncCommitCodec::seal(*payload.syncState, key);
    payload.syncOutbox = QList<SyncPendingFile>{bootstrap, commit};
    payload.syncSeen = QStringList();
    openFolderVault(payload);

    SyncExchangeResult result;
    // One acknowledged name is not in the outbox and is ignored. Only the commit leaves, and the
    // bootstrap stays where it was.
    result.acknowledged = {commit.name, QStringLiteral("not-queued")};
    applyExchange(result);
    EXPECT_EQ(store->vault().syncOutbox, QList<SyncPendingFile>{bootstrap});
    EXPECT_TRUE(store->syncStatus().startsWith(QStringLiteral("Lokal gespeichert · 1 ausstehend · 2 bereitgestellt")));
    EXPECT_EQ(payloadOnDisk(), store->vault());
}

TEST_F(VaultStoreApplyExchangeTest, ABadFileRejectsTheWholeExchange) {
    const SymmetricKey otherKey = SymmetricKey::random();
    SyncPendingFile damaged = remoteCommit(QStringLiteral("Damaged"));
    // Flipping one byte in the middle of the sealed bytes makes the commit fail to open.
    damaged.bytes[damaged.bytes.size() / 2] = damaged.bytes[damaged.bytes.size() / 2] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        std::function<SyncPendingFile()> bad;
    };
    const Case cases[] = {
        {"foreign bootstrap",
         [&] {
             // A whole-vault file of another vault key.
             const SymmetricKey master = SymmetricKey::random();
             // The payload is sealed under otherKey, and otherKey is wrapped under a fresh master
             // key, so the file belongs to another vault key.
             const VaultEnvelope envelope(1, randomBase64(32), 600000, encrypt(otherKey.rawBytes(), master),
                                          encrypt(VaultPayload().encodedForSealing(), otherKey));
             return bootstrapOf(VaultStore::prettyEncoded(envelope));
         }},
        {"foreign commit", [&] { return SyncCommitCodec::seal(*withRevisions({}, {}).syncState, otherKey); }},
        {"damaged commit", [&] { return damaged; }},
    };
    // Each case opens a fresh vault with a queued commit and an earlier seen name. It then
    // delivers a good commit before the bad file, plus an acknowledgement for the queued commit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultPayload payload = withRevisions({}, {entry(QStringLiteral("A"))});
        payload.syncOutbox = QList<SyncPendingFile>{SyncCommitCodec::seal(*payload.syncState, key)};
        payload.syncSeen = QStringList{QStringLiteral("earlier")};
        const QByteArray before = openFolderVault(payload);
        const VaultPayload vault = store->vault();

        SyncExchangeResult result = delivering({remoteCommit(QStringLiteral("Good")), c.bad()});
        result.acknowledged = {payload.syncOutbox->front().name};
        // The throw must leave everything untouched: the good commit is not merged, the
        // acknowledgement is not applied, and the vault stays unlocked.
        EXPECT_ANY_THROW(applyExchange(result));
        EXPECT_EQ(store->vault(), vault);
        EXPECT_EQ(*files.file(vaultPath), before);
        EXPECT_EQ(store->state(), VaultStore::State::unlocked);
    }
}

TEST_F(VaultStoreApplyExchangeTest, ARunShowsTheRejectionAndTheVaultStaysUsable) {
    VaultPayload payload = withRevisions({}, {entry(QStringLiteral("A"))});
    openFolderVault(payload);
    // Sealed under a random key, so the commit cannot be opened with this vault's key.
    const SyncPendingFile foreign = SyncCommitCodec::seal(*payload.syncState, SymmetricKey::random());
    transport->exchangeAnswer = [foreign](const SyncExchangeRequest&) {
        SyncExchangeResult result;
        result.files = {foreign};
        return result;
    };
    // A full run catches the rejection and shows it in the status line instead of throwing.
    runOnce();
    // The file is named: it stops every run until it is removed.
    EXPECT_EQ(store->syncStatus(), folderFailure(VaultSyncError::invalid().inFile(foreign.name).message()));
    // Creating a folder still succeeds after the rejected run.
    EXPECT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
}

TEST_F(VaultStoreApplyExchangeTest, LegacyFileIsFoldedInOrReportedAsAWarning) {
    openSettled();
    VaultPayload legacy;
    legacy.entries = {entry(QStringLiteral("Legacy"))};
    SyncExchangeResult result;
    // legacyCurrent carries the bytes of a sealed whole-vault file whose entries are merged like
    // received changes.
    result.legacyCurrent = sealedVaultFile(legacy);
    applyExchange(result);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("A"), QStringLiteral("Legacy")}));
    EXPECT_TRUE(store->syncStatus().contains(QStringLiteral("Änderungen empfangen")));

    // Delivered again it changes nothing.
    applyExchange(result);
    EXPECT_EQ(store->syncStatus(), nothingNew);

    // Unreadable: the commits are still applied and the line says why the legacy file was not checked.
    SyncExchangeResult broken = delivering({remoteCommit(QStringLiteral("Remote"))});
    // Unreadable legacy bytes do not stop the commits. The warning describes an invalidBackup
    // failure at the known backup directory plus the product's current legacy name.
    broken.legacyCurrent = QByteArray("not an envelope");
    applyExchange(broken);
    EXPECT_TRUE(titles().contains(QStringLiteral("Remote")));
    const QString warning =
        VaultAccessFailure(QStringLiteral("Synchronisation: Legacy-Sicherung prüfen"),
                           store->knownBackupDirectory() + QLatin1Char('/') + store->product().legacyNames().current,
                           std::make_exception_ptr(HortelError::invalidBackup()))
            .errorDescription();
    EXPECT_TRUE(store->syncStatus().endsWith(QStringLiteral(" Legacy-Sicherung nicht geprüft: ") + warning))
        << store->syncStatus().toStdString();
}

// Files are opened side by side on several threads but merged in their order: every file counts, and of two bad
// files the earlier one names the failure, whichever is opened first.
TEST_F(VaultStoreApplyExchangeTest, ConcurrentlyOpenedFilesAreMergedAndFailInTheirOrder) {
    QList<SyncPendingFile> good;
    // Twenty good commits with two-digit zero-padded titles R00 to R19.
    for (int i = 0; i < 20; ++i)
        good.append(remoteCommit(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0'))));
    const SyncPendingFile foreign = SyncCommitCodec::seal(*withRevisions({}, {}).syncState, SymmetricKey::random());
    // A copy of the first good file with its bytes removed; the cases expect it to fail with
    // VaultSyncError::limit.
    SyncPendingFile empty = good.front();
    empty.bytes.clear();
    struct Case {
        const char* name;
        QList<SyncPendingFile> files;
        std::optional<VaultSyncError> error;
    };
    // Each bad list has 22 files, with one bad file at index 11 and the other last. The one at
    // index 11 decides the error: foreign gives invalid, empty gives limit.
    const Case cases[] = {
        {"all good", good, std::nullopt},
        {"foreign before empty", good.mid(0, 11) + QList{foreign} + good.mid(11) + QList{empty},
         VaultSyncError::invalid()},
        {"empty before foreign", good.mid(0, 11) + QList{empty} + good.mid(11) + QList{foreign},
         VaultSyncError::limit()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = openSettled();
        if (c.error) {
            // thrownBy also fails the test when nothing or another type is thrown.
            EXPECT_EQ(thrownBy<VaultSyncError>([&] { applyExchange(delivering(c.files)); }), c.error);
            EXPECT_EQ(*files.file(vaultPath), before);
            EXPECT_EQ(titles(), QStringList{QStringLiteral("A")});
        } else {
            applyExchange(delivering(c.files));
            // "A" plus the twenty received entries makes 21.
            EXPECT_EQ(titles().size(), 21);
            EXPECT_EQ(payloadOnDisk(), store->vault());
        }
    }
}

// The files are opened side by side on threads of their own; where none can be started, they are opened here, and
// the exchange goes through as before.
TEST_F(VaultStoreApplyExchangeTest, WithoutThreadsTheFilesAreOpenedHere) {
    openSettled();
    const QList<SyncPendingFile> incoming{remoteCommit(QStringLiteral("R1")), remoteCommit(QStringLiteral("R2"))};
    {
        // While this object lives, starting a std::thread throws system_error, as the next line
        // proves.
        const ThreadsCannotStart noThreads;
        ASSERT_THROW(std::thread([] {}).join(), std::system_error);
        // The exchange still succeeds, with the files opened on the calling thread.
        applyExchange(delivering(incoming));
    }
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("A"), QStringLiteral("R1"), QStringLiteral("R2")}));
    EXPECT_TRUE(store->syncStatus().contains(QStringLiteral("Änderungen empfangen")));
    EXPECT_EQ(payloadOnDisk(), store->vault());
}

// A received head is taken as checked only where it equals the local head of its id; a file that reuses a known id
// with other content fails that head's own check, once the session has validated the id as well as before.
TEST_F(VaultStoreApplyExchangeTest, AFileThatReusesAKnownIdWithOtherContentIsRefused) {
    openSettled();
    // Merging "B" first gives the vault a known head whose id the next file reuses.
    applyExchange(delivering({remoteCommit(QStringLiteral("B"))}));
    const QByteArray before = *files.file(vaultPath);
    const VaultPayload vault = store->vault();
    // A copy of the vault's state with the first entry's first head retitled but its id kept.
    VaultSyncState tampered = *vault.syncState;
    tampered.entries.first()[0].value->title = QStringLiteral("Untergeschoben");
    // The tampered state is sealed under the vault's own key, so only the head's content check can
    // reject it.
    const SyncPendingFile file = commitWith(sealedHeader(json::compact(tampered.toJson()), key), commitId);

    EXPECT_EQ(thrownBy<VaultSyncError>([&] {
                  // The good commit "C" ahead of the tampered file is not applied either.
                  applyExchange(delivering({remoteCommit(QStringLiteral("C")), file}));
              }),
              VaultSyncError::invalid());
    EXPECT_EQ(store->vault(), vault);
    EXPECT_EQ(*files.file(vaultPath), before);
}

// The same for a file that keeps a known head but spells its title decomposed: canonically equal to the head the
// session has checked, yet not what its id is the digest of. The run shows the damaged file, not "nothing new".
TEST_F(VaultStoreApplyExchangeTest, AFileThatRespellsAKnownHeadIsRefused) {
    // The title uses the precomposed ä.
    openSettled(withRevisions({}, {entry(QStringLiteral("B\u00e4r"))}));
    // A first run checks the head and fills the session's cache of checked revisions.
    runOnce();
    ASSERT_EQ(store->syncStatus(), nothingNew);
    ASSERT_FALSE(store->checkedRevisions().isEmpty()) << "the session's cache is filled";
    const QByteArray before = *files.file(vaultPath);
    const VaultPayload vault = store->vault();
    VaultSyncState respelled = *vault.syncState;
    // The same title spelled with a plus a combining diaeresis.
    respelled.entries.first()[0].value->title = QStringLiteral("Ba\u0308r");
    ASSERT_EQ(respelled, *vault.syncState) << "equal up to canonical equivalence";
    const SyncPendingFile file = commitWith(sealedHeader(json::compact(respelled.toJson()), key), commitId);
    transport->exchangeAnswer = [file](const SyncExchangeRequest&) {
        SyncExchangeResult result;
        result.files = {file};
        return result;
    };

    runOnce();
    // Unlike the foreign-commit run above, the expected failure here is the plain invalid message
    // without a file name.
    EXPECT_EQ(store->syncStatus(), folderFailure(VaultSyncError::invalid().message()));
    EXPECT_EQ(store->vault(), vault);
    EXPECT_EQ(*files.file(vaultPath), before);
}

// The files are opened and merged on the background executor; what happens to the session meanwhile decides.
TEST_F(VaultStoreApplyExchangeTest, ALockAnEditorOrDroppedWorkDuringTheMergeAppliesAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(GatedBackgroundExecutor&)> meanwhile;
        bool staysUnlocked;
    };
    const Case cases[] = {
        {"lock", [&](GatedBackgroundExecutor&) { store->lock(); }, false},
        {"editor opened", [&](GatedBackgroundExecutor&) { store->beginEditing(); }, true},
        {"work dropped", [](GatedBackgroundExecutor& gate) { gate.dropAll(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh gate for each case, so no held work carries over between cases.
        const auto gate = std::make_shared<GatedBackgroundExecutor>();
        VaultPayload payload = withRevisions({}, {entry(QStringLiteral("A"))});
        payload.syncOutbox = QList<SyncPendingFile>();
        payload.syncSeen = QStringList();
        // The vault is opened with the fixture's transport and the gated executor, so the merge
        // waits until released.
        const QByteArray before = openVault(payload, [&](VaultStore::Dependencies& d) {
            d.syncTransport = transport;
            d.backgroundExecutor = gate;
        });
        // Running the posted calls first lets startup work settle before the vault snapshot is
        // taken.
        scheduler->runPosted();
        const VaultPayload vault = store->vault();
        const SyncPendingFile remote = remoteCommit(QStringLiteral("Remote"));
        transport->exchangeAnswer = [&](const SyncExchangeRequest&) { return delivering({remote}); };

        const auto outcome = observe(store->synchronizeNow());
        // The sync has suspended with exactly one merge held.
        ASSERT_EQ(gate->heldCount(), 1);
        c.meanwhile(*gate);
        // For "work dropped" nothing is left to release, because dropAll already ended the merge
        // with sessionChanged.
        gate->releaseAll();
        ASSERT_TRUE(outcome->done);
        // No case writes the file, makes a rescue copy or shows the success line.
        EXPECT_EQ(*files.file(vaultPath), before);
        EXPECT_TRUE(rescueCopies().isEmpty());
        EXPECT_FALSE(store->syncStatus().startsWith(QStringLiteral("Lokal gespeichert")));
        // Only the lock leaves the store locked; in the other cases the vault in memory is
        // unchanged.
        EXPECT_EQ(store->state() == VaultStore::State::unlocked, c.staysUnlocked);
        if (c.staysUnlocked) {
            EXPECT_EQ(store->vault(), vault);
        }
    }
}

// --- Cloud database ---

TEST_F(VaultStoreApplyExchangeTest, CloudAnswersMustComeFromTheBoundAccountAndThisVault) {
    struct Case {
        const char* name;
        std::optional<VaultSyncBackendBinding> binding;
        QSet<QString> observed;
        std::optional<VaultSyncBackendError> error;
    };
    // The vault id is derived from the key, and every observed id must equal it.
    const QString own = SyncCommitCodec::vaultID(key);
    // A missing binding or another account gives accountChanged. Any other observed id gives
    // foreignVault. Only the own id, or no observed ids, is accepted.
    const Case cases[] = {
        {"no binding", std::nullopt, {}, VaultSyncBackendError::accountChanged()},
        {"other account", syncBinding("account-2"), {}, VaultSyncBackendError::accountChanged()},
        {"foreign vault", syncBinding(), {own, QString(64, QLatin1Char('b'))}, VaultSyncBackendError::foreignVault()},
        {"own vault", syncBinding(), {own}, std::nullopt},
        {"nothing observed", syncBinding(), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultPayload payload = activated(withRevisions({}, {}));
        // The old checkpoint shows whether the proposed one was adopted.
        payload.cloudKitSync->checkpoint = QByteArray("old");
        openCloudVault(payload);
        SyncExchangeResult result = delivering({remoteCommit(QStringLiteral("Remote"))});
        result.backendBinding = c.binding;
        result.observedVaultIDs = c.observed;
        result.proposedCheckpoint = QByteArray("new");
        if (c.error) {
            const auto thrown = thrownBy<VaultSyncBackendError>([&] { applyExchange(result); });
            EXPECT_EQ(thrown, c.error);
            // A rejected answer keeps the old checkpoint.
            EXPECT_EQ(store->vault().cloudKitSync->checkpoint, QByteArray("old"));
        } else {
            applyExchange(result);
            EXPECT_EQ(store->vault().cloudKitSync->checkpoint, QByteArray("new"));
            // An accepted answer records the delivered file's name in the seen set and merges its
            // entry.
            EXPECT_EQ(store->vault().cloudKitSync->seen, QSet<QString>{result.files.front().name});
            EXPECT_EQ(titles(), QStringList{QStringLiteral("Remote")});
        }
    }
}

TEST_F(VaultStoreApplyExchangeTest, CloudFilesAreCheckedByName) {
    openCloudVault(activated(withRevisions({}, {})));
    SyncPendingFile renamed = remoteCommit(QStringLiteral("Remote"));
    // One digit of the name's digest changed: the name no longer names these bytes.
    const qsizetype digit = renamed.name.size() - 10;
    // Swaps that character between 0 and 1, so the name no longer matches the bytes.
    renamed.name[digit] = renamed.name.at(digit) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    SyncExchangeResult result = delivering({renamed});
    result.backendBinding = syncBinding();
    // A name that does not match its bytes is refused as invalid, and nothing is merged.
    EXPECT_EQ(thrownBy<VaultSyncError>([&] { applyExchange(result); }), VaultSyncError::invalid());
    EXPECT_TRUE(titles().isEmpty());
}

TEST_F(VaultStoreApplyExchangeTest, WithoutAKeyOrAStateNothingIsApplied) {
    // The payload has entries but no sync state.
    VaultPayload legacy;
    legacy.entries = {entry(QStringLiteral("A"))};
    openFolderVault(legacy);
    // With no state or key to merge into, even an empty exchange fails as stale.
    EXPECT_EQ(thrownBy<VaultSyncError>([&] { applyExchange(SyncExchangeResult{}); }), VaultSyncError::stale());
}

} // namespace
} // namespace hortel::testing
