/*
 * Tests that persisting a vault with publishing on writes a timestamped snapshot into the backup
 * folder, and moves the shared current copy forward only when that copy is absent or still holds
 * the bytes this store replaced. The fixture unlocks a store over in-memory files and fixes the
 * clock, so snapshot names and the created status are predictable. persistPublishing drives a
 * single persist, and snapshots() collects the snapshot files it left. The cases cover first
 * backups, an already-current copy, a copy changed elsewhere (which stays as a conflict), repeated
 * publishing and a concurrent writer. They also cover failures, which are reported in the backup
 * status while the local vault write still stands.
 */
#include "core/store/StoreTestSupport.h"

#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"

#include <QRegularExpression>

namespace hortel::testing {
namespace {

// The expected status texts are compared whole against backupStatus(), so they must match the
// store's wording character for character.
const QString conflictStatus = QStringLiteral(
    "iCloud-Konflikt: Lokaler Hortel und abweichende iCloud-Datei bleiben erhalten. Neue Änderungen werden separat "
    "verschlüsselt gesichert. Übernahme nur über „Sicherung einspielen“ mit Master-Passwort.");
const QString currentStatus = QStringLiteral("iCloud-Sicherung geprüft und bereits aktuell.");
// 05.03.2024 07:08:09 on the local clock.
const QString createdStatus = QStringLiteral("iCloud-Sicherung zuletzt erstellt: 05.03.2024 07:08:09");

QString failureStatus(const QString& description) {
    return QStringLiteral("iCloud-Sicherung fehlgeschlagen im Ordner „backups“: ") + description +
           QStringLiteral(" Der lokale Hortel bleibt erhalten.");
}

// An unlocked store whose vault file holds `previous`; persisting `next` publishes the automatic backup.
class VaultStoreAutomaticBackupTest : public StoreFixture {
protected:
    void SetUp() override { clock->setWallTime(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::LocalTime)); }

    // The vault file is written only when bytes are given, so nullopt models a vault with no local
    // predecessor; the session is opened with an empty payload and the same optional bytes the
    // file holds.
    std::unique_ptr<VaultStore> unlockedStore(std::optional<QByteArray> vaultFile) {
        if (vaultFile)
            files.put(vaultPath, *vaultFile);
        auto store = makeStore([&](VaultStore::Dependencies& d) { d.backupDirectory = backup; });
        VaultStoreTestAccess::openSession(*store, VaultPayload(), vaultFile);
        return store;
    }

    // `replacing` is the set of bytes the store should expect to overwrite in the vault file; the
    // other arguments stay fixed so that persist also publishes the backup.
    void persistPublishing(VaultStore& store, const std::optional<QByteArray>& replacing) {
        store.persist(VaultEnvelopeValidation::decode(next), replacing, false, next, true, std::nullopt);
    }

    QStringList snapshots() const {
        // The pattern is anchored, so only exact snapshot names count: four, two, two and six
        // digits, then eight uppercase hex digits. The current copy's name never matches it.
        static const QRegularExpression name(
            QRegularExpression::anchoredPattern(R"(Morvane-Hortel-\d{4}-\d{2}-\d{2}-\d{6}-[0-9A-F]{8}\.json)"));
        QStringList found;
        // Only files directly in the backup folder are counted; a matching name in any other
        // folder is ignored.
        for (const QString& path : files.paths())
            if (QFileInfo(path).path() == backup && name.match(QFileInfo(path).fileName()).hasMatch())
                found << path;
        return found;
    }

    const QString backup = QStringLiteral("/mem/share/backups");
    const QString current = backup + QStringLiteral("/Morvane-Hortel-aktuell.json");
    // previous, next and foreign are separate samples, and the cases rely on them differing;
    // otherwise "current holds what we replaced" and "current already holds the new bytes" could
    // not expect different statuses.
    const QByteArray previous = sampleEnvelopeBytes();
    const QByteArray next = sampleEnvelopeBytes();
    const QByteArray foreign = sampleEnvelopeBytes();
};

// Absent, or holding the replaced bytes: the current copy becomes next and one snapshot is
// written. Already next: no snapshot, and the status says current. Anything else, or any copy when
// there is no local predecessor: the copy is left as it is, the status reports a conflict, and a
// snapshot of next is still written.
TEST_F(VaultStoreAutomaticBackupTest, TheCurrentCopyMovesForwardOnlyAlongOurOwnWrites) {
    const struct {
        const char* name;
        bool localPredecessor;
        std::optional<QByteArray> currentBefore;
        QString status;
        int snapshots;
        std::optional<QByteArray> currentAfter;
    } cases[] = {
        {"first backup", true, std::nullopt, createdStatus, 1, next},
        {"first backup of a new vault", false, std::nullopt, createdStatus, 1, next},
        {"current holds what we replaced", true, previous, createdStatus, 1, next},
        {"current already holds the new bytes", true, next, currentStatus, 0, next},
        {"current changed elsewhere", true, foreign, conflictStatus, 1, foreign},
        {"no local predecessor but a current copy", false, previous, conflictStatus, 1, previous},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh in-memory files for each case, so the current copy and snapshots of one case do
        // not leak into the next.
        files = MemoryFileAccess();
        if (c.currentBefore)
            files.put(current, *c.currentBefore);
        // local serves both as the vault file contents and as the bytes persist replaces, so a
        // case without a predecessor starts with no vault file and replaces nothing.
        const std::optional<QByteArray> local = c.localPredecessor ? std::optional(previous) : std::nullopt;
        const auto store = unlockedStore(local);
        persistPublishing(*store, local);
        EXPECT_EQ(store->backupStatus(), c.status);
        EXPECT_EQ(files.file(vaultPath), next) << "the local write stands";
        EXPECT_EQ(files.file(current), c.currentAfter);
        const QStringList written = snapshots();
        // ASSERT stops the case before the loop when the count is wrong; with zero expected
        // snapshots the loop is skipped.
        ASSERT_EQ(written.size(), c.snapshots);
        for (const QString& snapshot : written) {
            EXPECT_TRUE(QFileInfo(snapshot).fileName().startsWith(QStringLiteral("Morvane-Hortel-2024-03-05-070809-")));
            EXPECT_EQ(files.file(snapshot), next);
        }
    }
}

// After the first publish the current copy holds next. Persisting again with next as the replaced
// bytes must find it current, add no snapshot and make no further write under the backup path; the
// write logs are compared after filtering them to that path.
TEST_F(VaultStoreAutomaticBackupTest, PublishingTheSameBytesTwiceWritesOnce) {
    const auto store = unlockedStore(previous);
    persistPublishing(*store, previous);
    const QStringList writes = files.writes();
    store->persist(VaultEnvelopeValidation::decode(next), next, false, next, true, std::nullopt);
    EXPECT_EQ(store->backupStatus(), currentStatus);
    EXPECT_EQ(snapshots().size(), 1);
    EXPECT_EQ(files.writes().filter(backup).size(), writes.filter(backup).size());
}

// The hook fires just before the snapshot write, which is recognised by a fragment of its
// timestamp. The store's later re-read of the current copy then finds next already there: it skips
// its own write but still reports the backup as created.
TEST_F(VaultStoreAutomaticBackupTest, TheCoordinatedReReadFindsTheNewBytesAlreadyInPlace) {
    files.put(current, previous);
    const auto store = unlockedStore(previous);
    files.setBeforeStep([&](MemoryFileAccess::Step step, const QString& path) {
        // Another writer puts our bytes in place while the snapshot is written.
        if (step == MemoryFileAccess::Step::write && path.contains(QStringLiteral("-2024-")))
            files.put(current, next);
    });
    persistPublishing(*store, previous);
    EXPECT_EQ(store->backupStatus(), createdStatus);
    EXPECT_FALSE(files.writes().contains(current)) << "no second write of the current copy";
}

// Each block checks that a backup failure lands in backupStatus() while the vault file still ends
// up holding next.
TEST_F(VaultStoreAutomaticBackupTest, FailuresAreReportedAndNeverFailTheLocalWrite) {
    {
        SCOPED_TRACE("a lock while the snapshot is written");
        const auto store = unlockedStore(previous);
        // Locking from inside the snapshot write ends the session mid-publish, so the store
        // reports sessionChanged and leaves the current copy unwritten.
        files.setBeforeStep([&](MemoryFileAccess::Step step, const QString& path) {
            if (step == MemoryFileAccess::Step::write && path.contains(QStringLiteral("-2024-")))
                store->lock();
        });
        persistPublishing(*store, previous);
        EXPECT_EQ(store->backupStatus(), failureStatus(HortelError::sessionChanged().message()));
        EXPECT_EQ(files.file(vaultPath), next);
        EXPECT_FALSE(files.file(current)) << "the current copy is not written for an ended session";
        // The hook captures this block's store by reference, and that store is destroyed when the
        // block ends, so the hook is cleared first.
        files.setBeforeStep({});
    }
    {
        SCOPED_TRACE("the snapshot cannot be written");
        files = MemoryFileAccess();
        const auto store = unlockedStore(previous);
        // The third write fails; by the order in the trailing comment that is the snapshot, so the
        // vault file is already written when it fails.
        files.failAt(MemoryFileAccess::Step::write, 3); // rescue copy, vault file, snapshot
        persistPublishing(*store, previous);
        // Only the prefix, which includes the stage, and the suffix are checked, because the
        // middle carries the description from the failed write.
        EXPECT_TRUE(store->backupStatus().startsWith(QStringLiteral(
            "iCloud-Sicherung fehlgeschlagen im Ordner „backups“: Stufe „Verschlüsselte Datei schreiben“")))
            << store->backupStatus().toStdString();
        EXPECT_TRUE(store->backupStatus().endsWith(QStringLiteral(" Der lokale Hortel bleibt erhalten.")));
        EXPECT_EQ(files.file(vaultPath), next);
        EXPECT_FALSE(files.file(current));
    }
    {
        SCOPED_TRACE("the current copy cannot be read");
        files = MemoryFileAccess();
        // The status names the stage of reading the current copy, and no snapshot exists, so that
        // read comes before the snapshot write.
        files.put(current, QByteArray()); // empty: the bounded read refuses it
        const auto store = unlockedStore(previous);
        persistPublishing(*store, previous);
        EXPECT_TRUE(store->backupStatus().contains(QStringLiteral("Stufe „Sicherung: aktuelle iCloud-Datei lesen“")))
            << store->backupStatus().toStdString();
        EXPECT_TRUE(snapshots().isEmpty());
    }
}

} // namespace
} // namespace hortel::testing
