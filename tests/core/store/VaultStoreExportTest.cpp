/*
 * These tests drive exportBackup through a scripted save panel. The store is opened on a session's
 * vault bytes, and the backup must be those bytes re-encoded with only exportedAt changed to the
 * wall-clock time. The first fixture uses in-memory files. It covers the panel's proposed name, a
 * lock or idle timeout while the panel is open, the demo refusal, a cancel, and failures. Each
 * failure is reported as failurePrefix plus the error's text. The second fixture works on real
 * files with links. It checks that any target resolving to the vault file, its private folder or
 * the sync folder is refused without touching those places.
 */
#include "core/store/StoreTestSupport.h"

#include "core/files/FileTestSupport.h"

#include "foundation/Json.h"
#include "model/HortelError.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelopeValidation.h"
#include "support/ScriptedPanels.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace hortel::testing {
namespace {

// This is the message that a demo-product store reports instead of opening a panel.
const QString refusal = QStringLiteral("Dateizugriffe außerhalb der isolierten Demo sind deaktiviert.");
// Every export failure message checked below starts with this text.
const QString failurePrefix = QStringLiteral("Sicherung konnte nicht exportiert werden: ");

// An unlocked store whose session read the vault file at vaultPath; the save panel is scripted.
class VaultStoreExportTest : public StoreFixture {
protected:
    // The session is opened with an empty payload but the given bytes. Export works from those
    // bytes, which is why the "{}" case below fails as an invalid backup. The /mem/home folder is
    // added so that targets under it have an existing parent.
    std::unique_ptr<VaultStore>
    unlockedStore(const QByteArray& vaultBytes,
                  const VaultProductConfiguration& product = VaultProductConfiguration::morvane()) {
        files.put(vaultPath, vaultBytes);
        files.addDirectory(QStringLiteral("/mem/home"));
        auto store = makeStore([&](VaultStore::Dependencies& d) {
            d.product = product;
            d.filePanels = panels;
        });
        VaultStoreTestAccess::openSession(*store, VaultPayload(), vaultBytes);
        return store;
    }

    const QString target = QStringLiteral("/mem/home/export.json");
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
};

// Removing the stamp lets two encodings be compared on every other key.
QJsonObject withoutExportDate(const QByteArray& bytes) {
    QJsonObject object = json::parseObject(bytes);
    object.remove(QStringLiteral("exportedAt"));
    return object;
}

TEST_F(VaultStoreExportTest, TheBackupIsTheVaultFileStampedWithTheExportTime) {
    // The one real derivation: the backup must open with the vault's password.
    const QByteArray salt = randomData(32);
    // The same iteration count goes into the envelope below, so the backup carries the parameters
    // needed to derive this key again.
    const SymmetricKey masterKey = deriveMasterKey(QStringLiteral("Kennwort"), salt, 600000);
    const SymmetricKey vaultKey = SymmetricKey::random();
    const QByteArray payload = R"({"entries":[],"folders":[]})";
    VaultEnvelope vault(1, QString::fromLatin1(base64::encode(salt)), 600000, encrypt(vaultKey.rawBytes(), masterKey),
                        encrypt(payload, vaultKey), std::nullopt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    const QByteArray vaultBytes = VaultStore::prettyEncoded(vault);
    const auto store = unlockedStore(vaultBytes);
    const QString statusBefore = store->backupStatus();
    // The export time is 1710000000 s plus 700 ms. The check on exportedAt below expects exactly
    // 1710000000, so the stamp keeps whole seconds.
    clock->setWallTime(QDateTime::fromSecsSinceEpoch(1710000000, Qt::UTC).addMSecs(700));

    panels->script(target);
    store->exportBackup();
    scheduler->runPosted();

    // Exactly one save panel must be shown, proposing the product's backup file name.
    ASSERT_EQ(panels->shown().size(), 1u);
    EXPECT_EQ(panels->shown()[0].kind, ScriptedPanels::Kind::saveFile);
    EXPECT_EQ(panels->shown()[0].proposedName, QStringLiteral("Morvane-Hortel-Sicherung.json"));
    const std::optional<QByteArray> written = files.file(target);
    ASSERT_TRUE(written);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(store->backupStatus(), statusBefore);
    EXPECT_EQ(files.file(vaultPath), vaultBytes) << "the vault file is left alone";

    // Decoding and re-encoding must reproduce the written bytes, so the export is already in the
    // canonical pretty form.
    const VaultEnvelope backup = VaultEnvelopeValidation::decode(*written);
    EXPECT_EQ(*written, VaultStore::prettyEncoded(backup)) << "pretty JSON with sorted keys";
    EXPECT_EQ(backup.exportedAt(), QDateTime::fromSecsSinceEpoch(1710000000, Qt::UTC));
    EXPECT_EQ(withoutExportDate(*written), withoutExportDate(vaultBytes));
    ASSERT_EQ(base64::decode(backup.salt().toLatin1()), salt);
    // The wrapped vault key is opened with the key derived from the password and the salt found in
    // the backup. This shows the backup opens without the store.
    const std::optional<SymmetricKey> opened = SymmetricKey::fromBytes(decrypt(backup.wrappedVaultKey(), masterKey));
    ASSERT_TRUE(opened);
    EXPECT_EQ(decrypt(backup.payload(), *opened), payload);

    // A second export differs only in its date.
    clock->advance(60);
    panels->script(target + QStringLiteral("2"));
    store->exportBackup();
    scheduler->runPosted();
    const std::optional<QByteArray> second = files.file(target + QStringLiteral("2"));
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *written);
    EXPECT_EQ(withoutExportDate(*second), withoutExportDate(*written));
}

TEST_F(VaultStoreExportTest, ALockWhileThePanelIsOpenWritesNothing) {
    const auto store = unlockedStore(sampleEnvelopeBytes());
    store->exportBackup();
    scheduler->runPosted();
    ASSERT_EQ(panels->openCount(), 1);
    store->lock();
    // The panel is answered only after the lock. The pending export then writes nothing and
    // reports no error.
    panels->answer(target);
    EXPECT_FALSE(files.file(target));
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(VaultStoreExportTest, AnIdleTimeOutWhileThePanelIsOpenWritesNothing) {
    const auto store = unlockedStore(sampleEnvelopeBytes());
    store->exportBackup();
    scheduler->runPosted();
    // Advancing by the idle limit locks the store before the panel's answer arrives.
    clock->advance(VaultStore::idleLimitSeconds);
    panels->answer(target);
    EXPECT_EQ(store->state(), VaultStore::State::locked);
    EXPECT_FALSE(files.file(target));
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(VaultStoreExportTest, TheDemonstrationRefusesWithoutAPanel) {
    files.put(vaultPath, sampleEnvelopeBytes());
    const auto store = makeStore([&](VaultStore::Dependencies& d) {
        d.product = VaultProductConfiguration::morvaneDemo();
        d.filePanels = panels;
    });
    VaultStoreTestAccess::openSession(*store, VaultPayload(), files.file(vaultPath));
    store->exportBackup();
    scheduler->runPosted();
    // The demo product refuses before any panel is shown.
    EXPECT_EQ(store->errorMessage(), refusal);
    EXPECT_TRUE(panels->shown().empty());
}

TEST_F(VaultStoreExportTest, QuietWhenLockedOrCancelled) {
    files.put(vaultPath, sampleEnvelopeBytes());
    // This store has no opened session, so exportBackup shows no panel at all.
    const auto locked = makeStore([&](VaultStore::Dependencies& d) { d.filePanels = panels; });
    locked->exportBackup();
    scheduler->runPosted();
    EXPECT_TRUE(panels->shown().empty()) << "no panel while locked";

    const auto store = unlockedStore(sampleEnvelopeBytes());
    // A nullopt answer is a cancel. The panel is shown, but no file is written and no error is
    // set.
    panels->script(std::nullopt);
    store->exportBackup();
    scheduler->runPosted();
    EXPECT_EQ(panels->shown().size(), 1u);
    EXPECT_EQ(files.writes(), QStringList());
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(VaultStoreExportTest, FailuresAreReportedWithTheirText) {
    {
        SCOPED_TRACE("the session's bytes are no envelope");
        const auto store = unlockedStore(QByteArrayLiteral("{}"));
        panels->script(target);
        store->exportBackup();
        scheduler->runPosted();
        EXPECT_EQ(store->errorMessage(), failurePrefix + HortelError::invalidBackup().message());
        EXPECT_FALSE(files.file(target));
    }
    {
        SCOPED_TRACE("the write fails");
        const auto store = unlockedStore(sampleEnvelopeBytes());
        // The first write step fails. The message must name the failed stage and the target path.
        files.failAt(MemoryFileAccess::Step::write, 1);
        panels->script(target);
        store->exportBackup();
        scheduler->runPosted();
        ASSERT_TRUE(store->errorMessage());
        EXPECT_TRUE(
            store->errorMessage()->startsWith(failurePrefix + QStringLiteral("Stufe „Verschlüsselte Datei schreiben“")))
            << store->errorMessage()->toStdString();
        EXPECT_TRUE(store->errorMessage()->contains(target));
        EXPECT_FALSE(files.file(target));
    }
    {
        SCOPED_TRACE("the clock stands past the last year a date can be written in");
        const auto store = unlockedStore(sampleEnvelopeBytes());
        // Local 9999-12-31 23:30 at UTC−1 is 10000-01-01 00:30 UTC, past the last year an
        // exportedAt can hold, so the export is refused as an invalid backup.
        clock->setWallTime(QDateTime(QDate(9999, 12, 31), QTime(23, 30), Qt::OffsetFromUTC, -3600));
        panels->script(target);
        store->exportBackup();
        scheduler->runPosted();
        EXPECT_EQ(store->errorMessage(), failurePrefix + HortelError::invalidBackup().message());
        EXPECT_FALSE(files.file(target));
    }
}

// On the real file system with the default file access: the target may name the vault file in several ways.
class VaultStoreExportRealFilesTest : public ::testing::Test {
protected:
    // The store uses the default file access on a temporary tree. The vault file is created with
    // mode 0600, and the backup folder lies under Sync/Hortel, where the sync-folder test builds
    // its tree.
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        putFile(vaultPath, vaultBytes, 0600);
        VaultStore::Dependencies deps;
        deps.product = VaultProductConfiguration::morvane();
        deps.storageURL = vaultPath;
        deps.backupDirectory = backupFolder;
        deps.clock = clock;
        deps.scheduler = scheduler;
        deps.clipboard = std::make_shared<RecordingClipboard>();
        deps.filePanels = panels;
        store = std::make_unique<VaultStore>(std::move(deps));
        VaultStoreTestAccess::openSession(*store, VaultPayload(), vaultBytes);
    }

    void exportTo(const QString& target) {
        panels->script(target);
        store->exportBackup();
        scheduler->runPosted();
    }

    QTemporaryDir temporary;
    const QString folder = temporary.path() + QStringLiteral("/private");
    const QString elsewhere = temporary.path() + QStringLiteral("/elsewhere");
    const QString vaultPath = folder + QStringLiteral("/vault.json");
    const QString backupFolder = temporary.path() + QStringLiteral("/Sync/Hortel");
    const QByteArray vaultBytes = sampleEnvelopeBytes();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(*clock);
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    std::unique_ptr<VaultStore> store;
};

TEST_F(VaultStoreExportRealFilesTest, NoPathToTheVaultFileIsATarget) {
    const QString refusal = failurePrefix + QStringLiteral("Das gewählte Ziel ist die Hortel-Datei dieser Sitzung "
                                                           "selbst; bitte einen anderen Speicherort wählen.");
    const QString hardLink = elsewhere + QStringLiteral("/hard.json");
    const QString symbolicLink = elsewhere + QStringLiteral("/link.json");
    const QString linkedFolder = temporary.path() + QStringLiteral("/alias");
    // A hard link shares the vault's inode under another path, so a comparison of path text alone
    // would not catch it.
    ASSERT_EQ(::link(QFile::encodeName(vaultPath).constData(), QFile::encodeName(hardLink).constData()), 0);
    ASSERT_TRUE(QFile::link(vaultPath, symbolicLink));
    ASSERT_TRUE(QFile::link(folder, linkedFolder));
    const struct {
        const char* name;
        QString target;
    } cases[] = {
        {"the vault path", vaultPath},
        {"the vault path spelled otherwise", elsewhere + QStringLiteral("/../private/./vault.json")},
        {"a hard link", hardLink},
        {"a symbolic link", symbolicLink},
        {"through a linked folder", linkedFolder + QStringLiteral("/vault.json")},
    };
    // Entries are listed before the exports, to prove that a refusal leaves no temporary file or
    // rescue copy beside the vault or elsewhere.
    const QStringList folderBefore = folderEntries(folder);
    const QStringList elsewhereBefore = folderEntries(elsewhere);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error is cleared for each case, so the refusal checked belongs to this export.
        store->setErrorMessage(std::nullopt);
        exportTo(c.target);
        EXPECT_EQ(store->errorMessage(), refusal);
        EXPECT_EQ(fileBytes(vaultPath), vaultBytes);
        EXPECT_EQ(folderEntries(folder), folderBefore) << "no temporary file, no rescue copy";
        EXPECT_EQ(folderEntries(elsewhere), elsewhereBefore);
        // The symbolic link must still point at the vault, not be replaced by a written file.
        EXPECT_EQ(QFileInfo(symbolicLink).symLinkTarget(), vaultPath);
    }

    // The session still saves over the file it read, and another target takes the backup.
    store->persist(sampleEnvelope(), vaultBytes, false, std::nullopt, false, std::nullopt);
    const QString target = elsewhere + QStringLiteral("/export.json");
    store->setErrorMessage(std::nullopt);
    exportTo(target);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(VaultEnvelopeValidation::decode(fileBytes(target)).payload().combined,
              VaultEnvelopeValidation::decode(fileBytes(vaultPath)).payload().combined);
}

// Nothing in the vault's private folder is a target either: not the save lock file, not a rescue copy, not a new
// name there or below, by whatever path.
TEST_F(VaultStoreExportRealFilesTest, NothingInThePrivateFolderIsATarget) {
    const QString refusal = failurePrefix + QStringLiteral("Das gewählte Ziel liegt im privaten Ordner dieses Hortels; "
                                                           "bitte einen anderen Speicherort wählen.");
    // Persisting first creates the save lock file and a rescue copy, which the cases below then
    // aim at.
    store->persist(sampleEnvelope(), vaultBytes, false, std::nullopt, false, std::nullopt);
    const QString lockFile = folder + QStringLiteral("/vault.json.lock");
    QString rescueCopy;
    for (const QString& name : folderEntries(folder))
        if (name.startsWith(VaultProductConfiguration::morvane().legacyNames().rescuePrefix))
            rescueCopy = folder + QLatin1Char('/') + name;
    ASSERT_FALSE(rescueCopy.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(lockFile));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    const QString linkedFolder = temporary.path() + QStringLiteral("/alias");
    const QString linkToLock = elsewhere + QStringLiteral("/lock.json");
    ASSERT_TRUE(QFile::link(folder, linkedFolder));
    ASSERT_TRUE(QFile::link(lockFile, linkToLock));
    const struct {
        const char* name;
        QString target;
    } cases[] = {
        {"the save lock file", lockFile},
        {"a rescue copy", rescueCopy},
        {"a new name beside the vault", folder + QStringLiteral("/export.json")},
        {"a name below the folder", folder + QStringLiteral("/inner/export.json")},
        {"the folder spelled otherwise", elsewhere + QStringLiteral("/../private/./export.json")},
        {"through a linked folder", linkedFolder + QStringLiteral("/export.json")},
        {"a symbolic link to the lock file", linkToLock},
    };
    // The inode is compared because a refusal that replaced the lock file by renaming would keep
    // its bytes but change its inode.
    const auto inodeOf = [](const QString& path) {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        return status.st_ino;
    };
    const QByteArray lockBytes = fileBytes(lockFile);
    const ino_t lockInode = inodeOf(lockFile);
    const QByteArray rescueBytes = fileBytes(rescueCopy);
    const QStringList folderBefore = folderEntries(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->setErrorMessage(std::nullopt);
        exportTo(c.target);
        EXPECT_EQ(store->errorMessage(), refusal);
        EXPECT_EQ(folderEntries(folder), folderBefore);
        // A refused target below the folder must not even create its parent folder's contents.
        EXPECT_TRUE(folderEntries(folder + QStringLiteral("/inner")).isEmpty());
        EXPECT_EQ(inodeOf(lockFile), lockInode);
        EXPECT_EQ(fileBytes(lockFile), lockBytes);
        EXPECT_EQ(fileBytes(rescueCopy), rescueBytes);
        EXPECT_EQ(QFileInfo(linkToLock).symLinkTarget(), lockFile);
    }
}

// A backup in the sync folder is a file no exchange accepts: it would stop synchronisation here and on every
// machine the file-sync tool carries it to. Beside the sync folder it is an ordinary backup.
TEST_F(VaultStoreExportRealFilesTest, NothingInTheSyncFolderIsATarget) {
    const QString refusal =
        failurePrefix + QStringLiteral("Das gewählte Ziel liegt im Synchronisationsordner; bitte einen anderen "
                                       "Speicherort wählen.");
    // The sync folder sits under the backup folder, with one vault folder inside whose name is 64
    // 'a' characters.
    const QString syncFolder = backupFolder + QStringLiteral("/Morvane-Hortel-Sync");
    const QString vaultFolder = syncFolder + u'/' + QString(64, u'a');
    ASSERT_TRUE(QDir().mkpath(vaultFolder));
    const QString linkedFolder = temporary.path() + QStringLiteral("/alias");
    ASSERT_TRUE(QFile::link(backupFolder, linkedFolder));
    const QString name = QStringLiteral("/Morvane-Hortel-Sicherung.json");
    const struct {
        const char* name;
        QString target;
    } cases[] = {
        {"the sync folder", syncFolder + name},
        {"the vault's folder in it", vaultFolder + name},
        {"the folder spelled otherwise", backupFolder + QStringLiteral("/../Hortel/./Morvane-Hortel-Sync") + name},
        {"through a linked folder", linkedFolder + QStringLiteral("/Morvane-Hortel-Sync/") + QString(64, u'a') + name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->setErrorMessage(std::nullopt);
        exportTo(c.target);
        EXPECT_EQ(store->errorMessage(), refusal);
        // The sync folder must still hold only the vault folder after each refusal.
        EXPECT_EQ(folderEntries(syncFolder), QStringList{QString(64, u'a')});
        EXPECT_EQ(folderEntries(vaultFolder), QStringList());
    }

    // The backup folder itself lies beside the sync folder, not in it, so exporting there is
    // accepted.
    store->setErrorMessage(std::nullopt);
    exportTo(backupFolder + name);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(VaultEnvelopeValidation::decode(fileBytes(backupFolder + name)).payload().combined,
              VaultEnvelopeValidation::decode(vaultBytes).payload().combined);
}

} // namespace
} // namespace hortel::testing
