/*
 * Drives two installations of one vault through a single shared folder on real files, each with
 * its own transport, and checks what the folder and each store's status show after runs. SetUp
 * installs both from the same one-entry payload, so they start alike. Each test then edits, runs
 * one store at a time and compares vaults, sync states, outboxes and the folder's contents. Runs
 * are synchronous: synchronise fails the test when a run did not end at once, and run also
 * requires a success status.
 */
#include "core/folder-transport/FolderStores.h"

#include "support/FilePermissionsApply.h"
#include "sync-model/SyncCommitCodec.h"

#include <QDirIterator>

#include <sys/stat.h>

namespace hortel::testing {
namespace {

// Two installations of one vault meeting in one shared folder.
class FolderSynchronizationTest : public FolderStoresFixture {
protected:
    // Both installations are sealed from one payload, so their first vault states match and any
    // later difference comes only from the test's edits and runs.
    void SetUp() override {
        FolderStoresFixture::SetUp();
        const VaultPayload payload = withRevisions({}, {entry(QStringLiteral("Mail"))});
        // install returns a reference into a std::deque, and emplace_back on a deque keeps earlier
        // elements in place, so this address of the first store stays valid after the second
        // install.
        first = &install(payload, shared).store;
        second = &install(payload, shared).store;
    }

    // Changes the title of the first entry only and saves it through upsert; the result is
    // upsert's own, which callers assert to know the edit was taken.
    static bool rename(VaultStore& s, const QString& title) {
        VaultEntry shown = s.vault().entries.front();
        shown.title = title;
        return s.upsert(shown);
    }

    // Stops the test when the run did not finish at once, but only records a failed status, so
    // later checks still run and the status text is printed.
    void run(VaultStore& s) {
        ASSERT_TRUE(synchronise(s));
        EXPECT_TRUE(succeeded(s)) << s.syncStatus().toStdString();
    }

    // Members are initialised after the base fixture, so temp already exists here; each vault file
    // stays in its own folder while both installations meet in this one.
    const QString shared = temp.path() + QStringLiteral("/Sync");
    // Point at the stores held in the installations deque; tests dereference twice to reach each
    // VaultStore.
    std::unique_ptr<VaultStore>* first = nullptr;
    std::unique_ptr<VaultStore>* second = nullptr;
};

TEST_F(FolderSynchronizationTest, ConcurrentEditsBecomeVariantsOnBothAndAResolutionReachesTheOther) {
    VaultStore& a = **first;
    VaultStore& b = **second;
    ASSERT_TRUE(rename(a, QStringLiteral("Mail privat")));
    ASSERT_TRUE(rename(b, QStringLiteral("Mail Arbeit")));
    // The order matters: a publishes first, b then meets a's commit beside its own edit, and a's
    // second run fetches b's commit, so both end with the same two entries marked as a conflict.
    run(a);
    run(b);
    run(a);
    ASSERT_EQ(a.vault().entries.size(), 2);
    EXPECT_EQ(stateBytes(a), stateBytes(b));
    EXPECT_EQ(a.vault().entries, b.vault().entries);
    EXPECT_TRUE(a.entryHasConflict(a.vault().entries.front().id));
    EXPECT_TRUE(b.entryHasConflict(b.vault().entries.front().id));

    // The resolution is made on a alone, choosing the variant a shows; only the folder carries it
    // to b, whose run must fold its two entries back into one without a conflict.
    ASSERT_TRUE(a.resolveEntryConflict(*a.shownEntryVariant(a.vault().entries.front())));
    run(a);
    run(b);
    ASSERT_EQ(b.vault().entries.size(), 1);
    EXPECT_EQ(stateBytes(a), stateBytes(b));
    EXPECT_FALSE(b.entryHasConflict(b.vault().entries.front().id));
    // Empty outboxes on both sides mean every pending commit file was delivered.
    EXPECT_EQ(a.vault().syncOutbox, QList<SyncPendingFile>());
    EXPECT_EQ(b.vault().syncOutbox, QList<SyncPendingFile>());
    // No hidden items, at any depth, may be left in the shared folder after the runs.
    EXPECT_EQ(hiddenItems(shared), QStringList());
    // Every commit file was written owner-only.
    QDirIterator files(shared, QDir::Files, QDirIterator::Subdirectories);
    // Counts every regular file below the shared folder, commit or not; after two edits and one
    // resolution the test expects three.
    int commits = 0;
    while (files.hasNext()) {
        const QFileInfo info(files.next());
        ++commits;
        // Masks away owner and user read and write bits; any bit left, such as group or other
        // access or an execute bit, fails the file and prints its path.
        EXPECT_EQ(info.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions())
            << info.filePath().toStdString();
    }
    EXPECT_EQ(commits, 3);
}

TEST_F(FolderSynchronizationTest, AProviderTimeOutEndsTheRunWithItsStageAndKeepsTheOutbox) {
    VaultStore& a = **first;
    VaultStore& b = **second;
    ASSERT_TRUE(rename(b, QStringLiteral("Mail Arbeit")));
    run(b);
    ASSERT_TRUE(rename(a, QStringLiteral("Mail privat")));
    // Taken before the run so the test can show that a failed run leaves a's pending commit files
    // exactly as they were.
    const QList<SyncPendingFile> outbox = a.vault().syncOutbox.value_or(QList<SyncPendingFile>());
    ASSERT_FALSE(outbox.isEmpty());

    // The provider keeps every read of the other installation's commit waiting past the deadline.
    *installations[0].folder->stall = [&](const QString& path) {
        // Stalls only commit files whose name is not a's own pending one, so the wait hits the
        // read of b's commit; 121 seconds are added to the test clock before the claim is taken.
        return path.endsWith(QStringLiteral(".commit")) && !path.contains(outbox.front().name) ? 121.0 : 0.0;
    };
    // synchronise still returns true because the run ended at once; the timeout shows only in the
    // status text.
    ASSERT_TRUE(synchronise(a));
    EXPECT_FALSE(succeeded(a));
    EXPECT_TRUE(a.syncStatus().contains(
        QStringLiteral("Synchronisation: Provider wartet – Abbruch angefordert; lokal gespeichert")))
        << a.syncStatus().toStdString();
    // A run that timed out keeps the outbox unchanged, so nothing pending is lost.
    EXPECT_EQ(a.vault().syncOutbox, outbox);
    EXPECT_EQ(hiddenItems(shared), QStringList());

    // Once the provider answers again, the next run completes.
    *installations[0].folder->stall = nullptr;
    // With the stall cleared, the same outbox is delivered and emptied.
    run(a);
    EXPECT_EQ(a.vault().syncOutbox, QList<SyncPendingFile>());
}

// A refusal of the system reaches the status line as the report of the step: stage, path and code, in German.
TEST_F(FolderSynchronizationTest, ASystemErrorShowsItsStepPathAndCode) {
    VaultStore& a = **first;
    ASSERT_TRUE(rename(a, QStringLiteral("Mail privat")));
    // Mode 0500 keeps the shared folder readable and searchable but not writable, so creating the
    // vault's folder inside it is refused, which the expected status reports as POSIX code 13.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0500), 0);
    {
        // The scope ends before chmod restores 0700, so this object lives only for the failing
        // run.
        const FilePermissionsApply permissions;
        ASSERT_TRUE(synchronise(a));
    }
    ::chmod(QFile::encodeName(shared).constData(), 0700);
    // The folder the run tried to create: the fixed subfolder plus the vault id derived from the
    // fixture's key, which the status names as the target.
    const QString vaultFolder = shared + QStringLiteral("/Morvane-Hortel-Sync/") + SyncCommitCodec::vaultID(key);
    EXPECT_EQ(a.syncStatus(), QStringLiteral("Lokal verfügbar; Synchronisation ausstehend im Ordner „Sync“: Stufe "
                                             "„Synchronisation: Ordner anlegen“ · Datei/Ziel „") +
                                  vaultFolder +
                                  QStringLiteral("“ · POSIX, Code 13: Dateizugriff oder Verarbeitung fehlgeschlagen."));

    // With the folder writable again, the next run goes through.
    run(a);
}

// A file in the vault's folder that is not one of its sync files stops every run until it is removed: the status
// names it, whether the transport or the store finds it.
TEST_F(FolderSynchronizationTest, TheStatusNamesTheFileThatStopsSynchronisation) {
    VaultStore& a = **first;
    // A first successful run creates the vault's folder, so the foreign files below can be placed
    // inside it.
    run(a);
    const QString vaultFolder = shared + QStringLiteral("/Morvane-Hortel-Sync/") + SyncCommitCodec::vaultID(key);
    // A fresh random key yields a well-formed commit that belongs to another vault.
    const SymmetricKey otherKey = SymmetricKey::random();
    const SyncPendingFile foreign =
        SyncCommitCodec::seal(*withRevisions({}, {entry(QStringLiteral("Fremd"))}).syncState, otherKey);
    const struct {
        const char* name;
        QString file;
        QByteArray bytes;
    } cases[] = {
        {"a backup put there", QStringLiteral("Morvane-Hortel-Sicherung.json"), sealedVaultFile(a.vault())},
        {"a commit of another vault", foreign.name, foreign.bytes},
    };
    // Each case is placed, checked and removed in turn, so the next case starts from a folder that
    // syncs again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(vaultFolder + u'/' + c.file, c.bytes);
        ASSERT_TRUE(synchronise(a));
        EXPECT_EQ(a.syncStatus(), QStringLiteral("Lokal verfügbar; Synchronisation ausstehend im Ordner „Sync“: "
                                                 "Ungültiger oder fremder verschlüsselter Synchronisationsstand. "
                                                 "Betroffene Datei: „") +
                                      c.file + QStringLiteral("“."));
        // Removing the file must let the following run succeed, showing the stop lasts only while
        // the file is there.
        ASSERT_TRUE(QFile::remove(vaultFolder + u'/' + c.file));
        run(a);
    }
}

} // namespace
} // namespace hortel::testing
