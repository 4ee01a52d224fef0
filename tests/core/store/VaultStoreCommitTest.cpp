/*
 * Tests how an unlocked store commits a changed payload to its vault file. It turns a vault
 * without revisions into a sync state, queues a bootstrap once and one sealed commit per change,
 * and refuses or locks when a step fails. A commit checks the counter, the head limit, the outbox
 * and any pending commits, and seals the new file. It then writes a rescue copy and the vault
 * file, and only after that publishes the vault and updates the kept envelope and authenticated
 * bytes. Failures before the write leave the file, the rescue copies and the published vault as
 * they were, while an unclear write or a file changed outside the session locks the store. The
 * last tests cover the size estimate for older vaults and the status line for each product and
 * backend.
 */
#include "support/UnlockedStoreFixture.h"

#include "files/PlatformFileError.h"
#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

namespace hortel::testing {
namespace {

using State = VaultStore::State;
using FileStep = MemoryFileAccess::Step;
using Access = VaultStoreTestAccess;

// Errors raised in the save step carry this prefix. Errors from recording or sealing the commit,
// such as a foreign pending commit or an exhausted counter, are reported without it.
const QString savePrefix = QStringLiteral("Änderung konnte nicht sicher gespeichert werden: ");

class VaultStoreCommitTest : public UnlockedStoreFixture {
protected:
    // A vault written before revisions existed: plain lists, no sync fields.
    VaultPayload legacyVault() const {
        VaultPayload payload;
        payload.folders = {Folder{.name = QStringLiteral("Privat")}};
        payload.entries = {entry(QStringLiteral("Mail"))};
        return payload;
    }

    // What a failed change must leave: the same file, no rescue copy, the same published vault.
    void expectNothingWritten(const QByteArray& before, const VaultPayload& vault) {
        EXPECT_EQ(files.file(vaultPath), before);
        EXPECT_TRUE(rescueCopies().isEmpty());
        EXPECT_EQ(store->vault(), vault);
    }
};

TEST_F(VaultStoreCommitTest, LegacyVaultQueuesItsBootstrapOnceAndOneCommitPerChange) {
    // original is the file before any change. The bootstrap must carry exactly these bytes, under
    // a name built from their digest.
    const QByteArray original = openVault(legacyVault());
    const std::uint64_t generation = Access::syncGeneration(*store);

    ASSERT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
    const QList<SyncPendingFile> first = *store->vault().syncOutbox;
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].name, QStringLiteral("bootstrap-") + SyncCoding::digest(original) + QStringLiteral(".json"));
    EXPECT_EQ(first[0].bytes, original);
    EXPECT_TRUE(first[1].name.endsWith(QStringLiteral(".commit")));
    EXPECT_EQ(opened(first[1]), syncState());
    EXPECT_EQ(store->syncStatus(),
              QStringLiteral("Lokal gespeichert. 2 verschlüsselte Dateien zur Übertragung vorgemerkt."));
    EXPECT_FALSE(store->errorMessage());
    // One successful commit advances the sync generation by exactly one.
    EXPECT_EQ(Access::syncGeneration(*store), generation + 1);
    // The legacy items became revisions beside the new folder, and the file holds what was published.
    EXPECT_EQ(syncState().folders.size(), 2);
    EXPECT_EQ(syncState().entries.size(), 1);
    EXPECT_EQ(payloadOnDisk(), store->vault());
    // The first commit of a legacy vault leaves exactly one rescue copy, and that copy holds the
    // original file.
    ASSERT_EQ(rescueCopies().size(), 1);
    EXPECT_EQ(files.file(rescueCopies().first()), original);
    // The authenticated bytes the store keeps equal the file just written, which later commits
    // compare against the disk.
    EXPECT_EQ(Access::authenticatedData(*store), files.file(vaultPath));

    ASSERT_TRUE(store->createFolder(QStringLiteral("Reisen")));
    const QList<SyncPendingFile> second = *store->vault().syncOutbox;
    ASSERT_EQ(second.size(), 2);
    // The bootstrap is queued only once and keeps its place. Only the commit is replaced by a new
    // one, under a different name, for the newer state.
    EXPECT_EQ(second[0], first[0]);
    EXPECT_NE(second[1].name, first[1].name);
    EXPECT_EQ(opened(second[1]), syncState());
    EXPECT_EQ(store->syncStatus(),
              QStringLiteral("Lokal gespeichert. 2 verschlüsselte Dateien zur Übertragung vorgemerkt."));
}

TEST_F(VaultStoreCommitTest, VaultWithRevisionsQueuesOnlyItsCommit) {
    openVault(withRevisions({}, {entry(QStringLiteral("Mail"))}));
    ASSERT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
    // A vault that already has revisions needs no bootstrap, so its outbox holds only the single
    // commit.
    ASSERT_EQ(store->vault().syncOutbox->size(), 1);
    EXPECT_EQ(store->syncStatus(),
              QStringLiteral("Lokal gespeichert. 1 verschlüsselte Dateien zur Übertragung vorgemerkt."));
}

TEST_F(VaultStoreCommitTest, PendingCommitOutsideTheNewStateRefusesTheChange) {
    VaultPayload payload = withRevisions({}, {entry(QStringLiteral("Mail"))});
    // A commit of another history under the same key: the new state does not contain it.
    VaultSyncState foreign;
    // An entry under a fresh origin with counter 1 builds a history that the opened vault's state
    // never contained.
    foreign.setEntry(QUuid::createUuid(), entry(QStringLiteral("Fremd")), {}, QUuid::createUuid(), 1);
    payload.syncOutbox = QList<SyncPendingFile>{SyncCommitCodec::seal(foreign, key)};
    const QByteArray before = openVault(payload);

    // The change is refused before anything is written, with the plain invalid error and no save
    // prefix.
    EXPECT_FALSE(store->createFolder(QStringLiteral("Arbeit")));
    EXPECT_EQ(store->errorMessage(), VaultSyncError::invalid().message());
    expectNothingWritten(before, payload);
}

// The commit file is sealed beside the projection and the outbox checks: a change still fails with the error of
// the first step that refuses it and writes nothing, and one that passes queues the commit of its state.
TEST_F(VaultStoreCommitTest, OutboxFaultsRefuseTheChangeWithTheErrorOfTheFirstStepThatFails) {
    const VaultPayload base = withRevisions({}, {entry(QStringLiteral("Mail"))});
    VaultSyncState foreign;
    foreign.setEntry(QUuid::createUuid(), entry(QStringLiteral("Fremd")), {}, QUuid::createUuid(), 1);
    const SyncPendingFile outside = SyncCommitCodec::seal(foreign, key);
    // Builds count bootstrap files, each named by the digest of its bytes, to fill the outbox to a
    // chosen size.
    const auto bootstraps = [](int count) {
        QList<SyncPendingFile> files;
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes = sampleEnvelopeBytes();
            files.append({QStringLiteral("bootstrap-") + SyncCoding::digest(bytes) + QStringLiteral(".json"), bytes});
        }
        return files;
    };
    struct Case {
        const char* name;
        QList<SyncPendingFile> outbox;
        std::optional<VaultSyncError> error;
    };
    // The cases show the order of the checks. At 32 files the limit error comes first even with a
    // foreign commit pending. At 31 files the foreign commit is opened and found invalid. 31 plain
    // bootstraps leave room for exactly one more file.
    const Case cases[] = {
        {"a full outbox takes no further commit", bootstraps(32), VaultSyncError::limit()},
        {"a pending commit outside the new state", {outside}, VaultSyncError::invalid()},
        {"an outbox over its limit, before its pending commit is opened", bootstraps(32) + QList{outside},
         VaultSyncError::limit()},
        {"a pending commit outside the new state, before the outbox is full", bootstraps(31) + QList{outside},
         VaultSyncError::invalid()},
        // Last: it writes a rescue copy.
        {"room for the commit", bootstraps(31), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultPayload payload = base;
        payload.syncOutbox = c.outbox;
        // Each case reopens the vault so that no state carries over from an earlier iteration.
        const QByteArray before = openVault(payload);

        const bool committed = store->createFolder(QStringLiteral("Arbeit"));
        if (c.error) {
            EXPECT_FALSE(committed);
            EXPECT_EQ(store->errorMessage(), c.error->message());
            expectNothingWritten(before, payload);
            continue;
        }
        ASSERT_TRUE(committed);
        const QList<SyncPendingFile> outbox = *store->vault().syncOutbox;
        ASSERT_EQ(outbox.size(), c.outbox.size() + 1);
        // The queued files stay in order, and the new commit is appended last.
        EXPECT_EQ(outbox.first(c.outbox.size()), c.outbox);
        EXPECT_EQ(opened(outbox.last()), syncState());
        EXPECT_EQ(payloadOnDisk(), store->vault());
    }
}

TEST_F(VaultStoreCommitTest, PendingCommitSealedElsewhereIsOpenedAndReplacedWhenContained) {
    VaultPayload payload = withRevisions({}, {entry(QStringLiteral("Mail"))});
    // Sealed by an earlier session: this one has to open it to see that the new state contains it.
    const SyncPendingFile earlier = SyncCommitCodec::seal(*payload.syncState, key);
    payload.syncOutbox = QList<SyncPendingFile>{earlier};
    openVault(payload);

    // The earlier commit is contained in the new state, so it is dropped and one new commit takes
    // its place rather than sitting beside it.
    ASSERT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
    const QList<SyncPendingFile> outbox = *store->vault().syncOutbox;
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_NE(outbox[0].name, earlier.name);
    EXPECT_EQ(opened(outbox[0]), syncState());
}

TEST_F(VaultStoreCommitTest, WhatASessionCheckedIsDroppedOnLockAndNotTrustedByTheNext) {
    const VaultPayload payload = withRevisions({}, {entry(QStringLiteral("Mail"))});
    openVault(payload);
    ASSERT_TRUE(store->upsert(store->vault().entries[0]));
    // A successful upsert leaves checks held for the session, and locking must drop them.
    EXPECT_TRUE(Access::holdsSessionChecks(*store));
    store->lock(std::nullopt);
    EXPECT_FALSE(Access::holdsSessionChecks(*store));

    // The same store opened again over a state whose head keeps a checked id but not its content.
    VaultSyncState altered = *payload.syncState;
    // Changing the title of the first head keeps that head's revision id but changes its content.
    altered.entries.first()[0].value->title = QStringLiteral("Verändert");
    VaultPayload tampered;
    VaultStore::project(altered, tampered);
    openVault(payload);
    ASSERT_TRUE(store->upsert(store->vault().entries[0]));
    const QByteArray before = sealedVaultFile(tampered);
    files.put(vaultPath, before);
    // The tampered bytes become the session, so the commit must check them afresh. The invalid
    // refusal shows it does not reuse checks made over the untampered head.
    Access::openSession(*store, key, tampered, before);

    EXPECT_FALSE(store->createFolder(QStringLiteral("Arbeit")));
    EXPECT_EQ(store->errorMessage(), VaultSyncError::invalid().message());
    EXPECT_EQ(files.file(vaultPath), before);
}

// A commit takes the key material from the decoded predecessor the store keeps; it must follow the file's bytes
// through every commit, a failed write and the lock.
TEST_F(VaultStoreCommitTest, KeptEnvelopeFollowsTheFileThroughCommitsAndTheLock) {
    store = makeStore();
    // The predecessor is decoded from a sealed file and given a fixed export time, which the
    // commit must carry over into the new envelope.
    VaultEnvelope original = VaultEnvelopeValidation::decode(sealedVaultFile(legacyVault()));
    original.setExportedAt(QDateTime(QDate(2024, 4, 1), QTime(9, 0), Qt::UTC));
    const QByteArray originalBytes = VaultStore::prettyEncoded(original);
    files.put(vaultPath, originalBytes);
    Access::openSession(*store, key, legacyVault(), originalBytes);
    // A fraction of a second that the file cannot hold.
    clock->setWallTime(QDateTime(QDate(2024, 5, 1), QTime(12, 0, 5, 750), Qt::UTC));

    ASSERT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
    EXPECT_TRUE(envelopeMatchesAuthenticatedData(*store));
    ASSERT_TRUE(Access::authenticatedEnvelope(*store));
    const VaultEnvelope& kept = *Access::authenticatedEnvelope(*store);
    EXPECT_EQ(kept.salt(), original.salt());
    EXPECT_EQ(kept.wrappedVaultKey().combined, original.wrappedVaultKey().combined);
    EXPECT_EQ(kept.exportedAt(), original.exportedAt());
    // The modification time is stored in whole seconds: 12:00:05.750 becomes 12:00:05.
    EXPECT_EQ(kept.modifiedAt(), QDateTime(QDate(2024, 5, 1), QTime(12, 0, 5), Qt::UTC));
    EXPECT_EQ(payloadOnDisk(), store->vault());

    // The rescue copy is written, the vault file is not: the old bytes and their envelope stay.
    const std::optional<QByteArray> committed = files.file(vaultPath);
    files.failAt(FileStep::write, 2);
    EXPECT_FALSE(store->createFolder(QStringLiteral("Reisen")));
    // After the failed write, the kept bytes still equal the last committed file, and the kept
    // envelope still matches them.
    EXPECT_EQ(Access::authenticatedData(*store), committed);
    EXPECT_TRUE(envelopeMatchesAuthenticatedData(*store));

    // The same change repeated without the fault commits, and the kept envelope follows the new
    // bytes.
    ASSERT_TRUE(store->createFolder(QStringLiteral("Reisen")));
    EXPECT_TRUE(envelopeMatchesAuthenticatedData(*store));
    EXPECT_EQ(payloadOnDisk(), store->vault());

    store->lock();
    // Locking drops the kept envelope, and the kept envelope and kept bytes still agree
    // afterwards.
    EXPECT_FALSE(Access::authenticatedEnvelope(*store));
    EXPECT_TRUE(envelopeMatchesAuthenticatedData(*store));
}

// Without a decodable predecessor nothing is kept, and the commit still refuses as it always did.
TEST_F(VaultStoreCommitTest, PredecessorThatDoesNotDecodeRefusesTheCommit) {
    openVault(legacyVault());
    // These bytes are JSON but do not decode as an envelope, so the session starts without a kept
    // envelope.
    const QByteArray broken("{\"format\": 1}");
    files.put(vaultPath, broken);
    Access::openSession(*store, key, legacyVault(), broken);
    EXPECT_FALSE(Access::authenticatedEnvelope(*store));

    // commitPayload throws invalidBackup for an undecodable predecessor, leaves the file untouched
    // and does not stay marked as committing.
    EXPECT_EQ(thrownBy<HortelError>([&] { store->commitPayload(legacyVault()); }), HortelError::invalidBackup());
    EXPECT_EQ(files.file(vaultPath), broken);
    EXPECT_FALSE(Access::localCommitInProgress(*store));
}

TEST_F(VaultStoreCommitTest, WriteFailureKeepsTheSessionWhenTheOldFileIsIntact) {
    const VaultPayload payload = legacyVault();
    const QByteArray before = openVault(payload);
    files.failAt(FileStep::write, 2); // the rescue copy is written, the vault file is not

    EXPECT_FALSE(store->createFolder(QStringLiteral("Arbeit")));
    ASSERT_TRUE(store->errorMessage());
    // After the save prefix, the error names the stage that failed, here the write of the
    // encrypted file.
    EXPECT_TRUE(
        store->errorMessage()->startsWith(savePrefix + QStringLiteral("Stufe „Verschlüsselte Datei schreiben“")))
        << store->errorMessage()->toStdString();
    // The old file is intact, so the session stays unlocked and the published vault stays
    // unchanged.
    EXPECT_EQ(store->state(), State::unlocked);
    EXPECT_EQ(store->vault(), payload);
    EXPECT_EQ(files.file(vaultPath), before);
    EXPECT_FALSE(Access::localCommitInProgress(*store));
}

TEST_F(VaultStoreCommitTest, WriteWithUnclearOutcomeLocks) {
    const struct {
        const char* name;
        std::optional<QByteArray> leftOnDisk;
    } cases[] = {{"another file", sampleEnvelopeBytes()}, {"no file", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty file store so the previous case's leftovers do not count.
        files = MemoryFileAccess();
        openVault(legacyVault());
        // Just before the vault file is written, the hook replaces or removes that file and then
        // throws, so the store cannot tell what is on disk.
        files.setBeforeStep([&](FileStep step, const QString& path) {
            if (step != FileStep::write || path != vaultPath)
                return;
            if (c.leftOnDisk)
                files.put(vaultPath, *c.leftOnDisk);
            else
                files.remove(vaultPath);
            throw PlatformFileError(EIO, path, QStringLiteral("write"));
        });

        EXPECT_FALSE(store->createFolder(QStringLiteral("Arbeit")));
        // An unclear outcome locks the store with a message asking to unlock again, and keeps
        // whatever the failed write left.
        EXPECT_EQ(store->state(), State::locked);
        EXPECT_EQ(store->lockMessage(),
                  QStringLiteral("Der Schreibabschluss war nicht eindeutig. Der verschlüsselte Dateistand und die "
                                 "Rettungskopie bleiben erhalten; bitte erneut entsperren."));
        ASSERT_TRUE(store->errorMessage());
        EXPECT_TRUE(store->errorMessage()->startsWith(savePrefix));
        EXPECT_EQ(files.file(vaultPath), c.leftOnDisk);
        // The hook is cleared so it does not fire during the next case's open.
        files.setBeforeStep({});
    }
}

TEST_F(VaultStoreCommitTest, FileChangedOutsideTheSessionLocksAndKeepsBothStates) {
    openVault(legacyVault());
    const QByteArray outside = sampleEnvelopeBytes();
    // Replacing the file behind the session makes the disk differ from the bytes the store kept.
    files.put(vaultPath, outside);

    EXPECT_FALSE(store->createFolder(QStringLiteral("Arbeit")));
    // The mismatch is reported as changedVault under the save prefix. The store locks and leaves
    // the outside file in place.
    EXPECT_EQ(store->errorMessage(), savePrefix + HortelError::changedVault().message());
    EXPECT_EQ(store->state(), State::locked);
    EXPECT_EQ(files.file(vaultPath), outside);
}

TEST_F(VaultStoreCommitTest, CommitStartedFromAChangeNoticeDuringACommitIsStale) {
    openVault(legacyVault());
    int nested = 0;
    // The change notice fires while the commit is still in progress. A commit started from it is
    // stale, and a nested change is refused.
    QObject::connect(store.get(), &VaultStore::vaultChanged, [&] {
        ++nested;
        EXPECT_TRUE(Access::localCommitInProgress(*store));
        EXPECT_EQ(thrownBy<VaultSyncError>([&] { store->commitPayload(store->vault()); }), VaultSyncError::stale());
        EXPECT_FALSE(store->createFolder(QStringLiteral("Verschachtelt")));
    });

    EXPECT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(Access::localCommitInProgress(*store));
    // After disconnecting, a later change commits normally, which shows the in-progress marker was
    // released.
    QObject::disconnect(store.get(), &VaultStore::vaultChanged, nullptr, nullptr);
    EXPECT_TRUE(store->createFolder(QStringLiteral("Danach")));
}

TEST_F(VaultStoreCommitTest, CommitNeedsAnOpenSessionWithItsFile) {
    openVault(legacyVault());
    const QByteArray before = *files.file(vaultPath);
    store->lock();
    // Once locked, commitPayload throws stale and writes nothing.
    EXPECT_EQ(thrownBy<VaultSyncError>([&] { store->commitPayload(legacyVault()); }), VaultSyncError::stale());
    EXPECT_EQ(files.file(vaultPath), before);

    openVault(legacyVault());
    // A session opened without file bytes is also refused as stale, and no commit stays marked in
    // progress.
    Access::openSession(*store, key, legacyVault(), std::nullopt);
    EXPECT_EQ(thrownBy<VaultSyncError>([&] { store->commitPayload(legacyVault()); }), VaultSyncError::stale());
    EXPECT_FALSE(Access::localCommitInProgress(*store));
}

TEST_F(VaultStoreCommitTest, SessionEndedDuringTheWriteLeavesTheVaultUnpublished) {
    const VaultPayload payload = legacyVault();
    openVault(payload);
    // A synchronisation result lands while the file is written: the commit must not publish over it.
    files.setBeforeStep([&](FileStep step, const QString& path) {
        if (step == FileStep::write && path == vaultPath)
            Access::setSyncGeneration(*store, Access::syncGeneration(*store) + 7);
    });
    EXPECT_FALSE(store->createFolder(QStringLiteral("Arbeit")));
    EXPECT_EQ(store->errorMessage(), savePrefix + VaultSyncError::stale().message());
    EXPECT_EQ(store->vault(), payload);
    EXPECT_EQ(store->state(), State::unlocked);
}

TEST_F(VaultStoreCommitTest, ExhaustedCounterRefusesWithTheLimitText) {
    const VaultPayload payload = withRevisions({}, {entry(QStringLiteral("Mail"))});
    const QByteArray before = openVault(payload);
    // A counter at its maximum cannot advance. nextSyncCounter throws limit and leaves the counter
    // unchanged.
    Access::setSyncCounter(*store, std::numeric_limits<std::uint64_t>::max());

    EXPECT_EQ(thrownBy<VaultSyncError>([&] { store->nextSyncCounter(); }), VaultSyncError::limit());
    EXPECT_EQ(Access::syncCounter(*store), std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(store->createFolder(QStringLiteral("Arbeit")));
    EXPECT_EQ(store->errorMessage(), VaultSyncError::limit().message());
    expectNothingWritten(before, payload);
}

TEST_F(VaultStoreCommitTest, ASaveWhosePayloadPassesTheVaultLimitIsRefusedWithTheLimitText) {
    // The notes fit one sync file, but the payload carries them as entry, as revision and sealed in the outbox.
    const VaultPayload payload = withRevisions({}, {});
    const QByteArray before = openVault(payload);
    VaultEntry large = entry(QStringLiteral("Groß"));
    // The notes are three mebi characters long, so the payload grows past the vault limit only in
    // the save step.
    large.notes = QString(3 * 1024 * 1024, u'n');

    EXPECT_FALSE(store->upsert(large));
    // The save's own prefix: recording and sealing the commit file passed.
    EXPECT_EQ(store->errorMessage(), savePrefix + VaultSyncError::limit().message());
    expectNothingWritten(before, payload);
    EXPECT_EQ(store->state(), State::unlocked);
}

// Stamped with such a time, the vault file would never open again.
TEST_F(VaultStoreCommitTest, ClockPastTheLastWritableYearRefusesTheChangeAndKeepsTheFile) {
    const VaultPayload payload = withRevisions({}, {entry(QStringLiteral("Mail"))});
    const QByteArray before = openVault(payload);
    // 23:30 at UTC-1 is 00:30 UTC on the next day, which lies in year 10000, past the last year
    // the file can hold.
    clock->setWallTime(QDateTime(QDate(9999, 12, 31), QTime(23, 30), Qt::OffsetFromUTC, -3600));

    EXPECT_FALSE(store->createFolder(QStringLiteral("Arbeit")));
    EXPECT_EQ(store->errorMessage(), savePrefix + HortelError::invalidBackup().message());
    expectNothingWritten(before, payload);
    // The upsert is refused as invalid without the save prefix, so it fails before reaching the
    // save step.
    EXPECT_FALSE(store->upsert(entry(QStringLiteral("Neu"))));
    EXPECT_EQ(store->errorMessage(), VaultSyncError::invalid().message());
    expectNothingWritten(before, payload);
    EXPECT_EQ(store->state(), State::unlocked);
}

TEST_F(VaultStoreCommitTest, StateAtItsHeadLimitRefusesTheChangeAndKeepsTheFile) {
    // A register with the most heads allowed, all deletions: saving under its origin adds one more head.
    const QUuid origin = QUuid::createUuid();
    VaultSyncState state;
    // Fills one register up to maxHeadsPerRegister with deletion heads, using counters 1 through
    // the limit, each under a fresh id.
    for (quint64 counter = 1; counter <= quint64(VaultSyncState::maxHeadsPerRegister); ++counter)
        state.setEntry(origin, std::nullopt, {}, QUuid::createUuid(), counter);
    VaultPayload payload;
    VaultStore::project(state, payload);
    const QByteArray before = openVault(payload);

    VaultEntry revived = entry(QStringLiteral("Zurück"));
    // Reusing the origin as the entry id makes the upsert add one more head to the full register,
    // which is refused as a limit.
    revived.id = origin;
    EXPECT_FALSE(store->upsert(revived));
    EXPECT_EQ(store->errorMessage(), VaultSyncError::limit().message());
    expectNothingWritten(before, payload);
}

// The size estimate of an older vault: its encoding, twice the new state's and twice the file's.
qint64 legacyEstimate(const VaultPayload& payload, const QByteArray& file) {
    VaultSyncState state;
    // The plain lists become revisions, as they would in a first commit of the vault.
    state.ingestLegacy(payload.entries, payload.folders);
    return json::compact(payload.toJson()).size() + 2 * json::compact(state.toJson()).size() + 2 * file.size();
}

TEST_F(VaultStoreCommitTest, LegacyEstimateAtItsBoundGetsAStateAndOneByteMoreDoesNot) {
    // Each character of the notes counts three times; the file's length shifts the remainder.
    VaultPayload payload = legacyVault();
    QByteArray file;
    qint64 missing = 0;
    // Each note character adds 3 to the estimate, so box sizes are tried until the remaining gap
    // divides by 3. For example, a gap of 301 is skipped, while 300 would give 100 characters.
    for (qsizetype box = 64;; box += 3) {
        file = sampleEnvelopeBytes(box);
        missing = VaultStore::legacyStateEstimateLimit - legacyEstimate(payload, file);
        if (missing % 3 == 0)
            break;
    }
    // missing / 3 characters of notes bring the estimate exactly to the limit, which the assert
    // confirms.
    payload.entries[0].notes = QString(missing / 3, QLatin1Char('n'));
    ASSERT_EQ(legacyEstimate(payload, file), VaultStore::legacyStateEstimateLimit);

    store = makeStore();
    Access::openSession(*store, key, payload, file);
    // Exactly at the limit, the store still builds a state for mutation and reports that sync has
    // not been checked yet.
    EXPECT_TRUE(store->stateForMutation());
    EXPECT_EQ(store->syncStatus(), QStringLiteral("Synchronisation noch nicht geprüft."));

    // One more character adds 3 and passes the limit, so no state is built and the status says the
    // older vault exceeds the sync limits.
    payload.entries[0].notes += QStringLiteral("x");
    Access::openSession(*store, key, payload, file);
    EXPECT_FALSE(store->stateForMutation());
    EXPECT_EQ(store->syncStatus(), QStringLiteral("Lokal weiter verfügbar. Dieser ältere Hortel überschreitet die "
                                                  "Synchronisationsgrenzen; keine Daten wurden entfernt."));
}

TEST_F(VaultStoreCommitTest, LegacyVaultOverTheLimitsIsChangedWithoutRevisions) {
    VaultPayload payload = legacyVault();
    // limit / 3 note characters alone already reach the limit before the rest of the payload is
    // counted, so this vault is over.
    payload.entries[0].notes = QString(VaultStore::legacyStateEstimateLimit / 3, QLatin1Char('n'));
    openVault(payload);

    ASSERT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
    // The change is saved without building revisions or an outbox, and the new folder sits beside
    // the old one.
    EXPECT_FALSE(store->vault().syncState);
    EXPECT_FALSE(store->vault().syncOutbox);
    EXPECT_EQ(store->vault().folders.size(), 2);
    EXPECT_EQ(store->syncStatus(), QStringLiteral("Lokal gespeichert. Synchronisationsgrenze dieses älteren Hortels "
                                                  "überschritten; alle lokalen Daten bleiben verfügbar."));
    EXPECT_EQ(payloadOnDisk(), store->vault());
}

TEST_F(VaultStoreCommitTest, StatusLineFollowsProductAndBackend) {
    const VaultCloudKitConfiguration configuration{QStringLiteral("ABCDE12345"),
                                                   QStringLiteral("de.example.hortel"),
                                                   QStringLiteral("iCloud.de.example.hortel"),
                                                   VaultCloudKitConfiguration::Environment::production,
                                                   QStringLiteral("Hortel"),
                                                   1};
    // Switches the store's dependencies to the CloudKit backend with the configuration above.
    const auto cloudKit = [&](VaultStore::Dependencies& d) {
        d.useCloudKit = true;
        d.cloudKitConfiguration = configuration;
    };
    // Builds a vault already activated for CloudKit under the given vault id and configuration,
    // with a bootstrap and a commit pending.
    const auto activated = [&](const QString& vaultID, const VaultCloudKitConfiguration& bound) {
        VaultPayload payload = withRevisions({}, {entry(QStringLiteral("Mail"))});
        const QByteArray bootstrapBytes = sealedVaultFile(VaultPayload());
        const SyncPendingFile bootstrap{QStringLiteral("bootstrap-") + SyncCoding::digest(bootstrapBytes) +
                                            QStringLiteral(".json"),
                                        bootstrapBytes};
        payload.cloudKitSync = VaultCloudKitSyncState{VaultSyncBackendBinding{bound, QByteArray("account")},
                                                      vaultID,
                                                      {bootstrap, SyncCommitCodec::seal(*payload.syncState, key)},
                                                      {},
                                                      std::nullopt};
        return payload;
    };

    // Demo, whatever the backend.
    openVault(legacyVault(), [](VaultStore::Dependencies& d) { d.product = VaultProductConfiguration::morvaneDemo(); });
    ASSERT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
    EXPECT_EQ(store->syncStatus(), QStringLiteral("Demo – Änderungen gelten nur für diese Sitzung."));

    // CloudKit not activated: written, nothing queued.
    openVault(withRevisions({}, {}), cloudKit);
    ASSERT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
    // CloudKit is chosen but not activated: the change is written, nothing is queued, and the
    // status asks for explicit activation.
    EXPECT_FALSE(store->vault().syncOutbox);
    EXPECT_FALSE(store->vault().cloudKitSync);
    EXPECT_EQ(store->syncStatus(), QStringLiteral("Lokal gespeichert. Direkten iCloud-Abgleich ausdrücklich "
                                                  "aktivieren; keine automatische FileProvider-Übertragung."));

    // Activated: the bootstrap keeps its place and the commit is replaced.
    const VaultPayload active = activated(SyncCommitCodec::vaultID(key), configuration);
    openVault(active, cloudKit);
    ASSERT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
    // The pending list of an activated vault keeps its bootstrap first and replaces its commit
    // with one for the new state.
    const QList<SyncPendingFile>& pending = store->vault().cloudKitSync->pending;
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0], active.cloudKitSync->pending[0]);
    EXPECT_EQ(opened(pending[1]), syncState());
    EXPECT_EQ(store->syncStatus(), QStringLiteral("Lokal gespeichert. 2 verschlüsselte CloudKit-Dateien ausstehend."));

    // Another vault or another backend configuration.
    VaultCloudKitConfiguration otherZone = configuration;
    otherZone.zoneName = QStringLiteral("Anders");
    // A vault id from another key, or a different zone name, refuses the change as an account
    // change and leaves the file as it was.
    for (const VaultPayload& foreign :
         {activated(SyncCoding::digest("other"), configuration), activated(SyncCommitCodec::vaultID(key), otherZone)}) {
        const QByteArray before = openVault(foreign, cloudKit);
        EXPECT_FALSE(store->createFolder(QStringLiteral("Arbeit")));
        EXPECT_EQ(store->errorMessage(), VaultSyncBackendError::accountChanged().message());
        EXPECT_EQ(files.file(vaultPath), before);
    }
}

} // namespace
} // namespace hortel::testing
