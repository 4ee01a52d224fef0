/*
 * Tests how the store reaches the backup folder through a saved folder bookmark. The fixture's
 * bookmark access uses the folder path in UTF-8 as the bookmark, counts resolves and records each
 * scope start and stop. addDirectory gives folders a number, and two paths with the same number
 * count as one folder in these tests. The tests check that only files directly in the backup
 * folder open the scope, that a bookmark is resolved once per store, that a bookmark to another
 * folder is refused on every read while the preference is kept, that an alias path is accepted,
 * and what happens with no bookmark. A last test uses real folders to show that a bookmark to a
 * folder deleted and recreated under the same path does not resolve.
 */
#include "core/store/StoreTestSupport.h"

#include "support/StoreDoubles.h"

#include "core/files/FileTestSupport.h"
#include "model/HortelError.h"

#include <QTemporaryDir>

namespace hortel::testing {
namespace {

// A backup folder beside the private folder; bookmarks name a folder path, scopes are recorded.
class VaultStoreBackupFolderTest : public StoreFixture {
protected:
    // A folder path put into preferences acts as the saved selection. Starting a scope records it
    // and succeeds, stopping records it, creating a bookmark returns the path bytes, and resolving
    // counts the call and returns the path.
    std::unique_ptr<VaultStore> storeWith(std::optional<QString> bookmarkedFolder, const QString& vault) {
        if (bookmarkedFolder)
            preferences->stored = bookmarkedFolder->toUtf8();
        return makeStore([&](VaultStore::Dependencies& d) {
            d.storageURL = vault;
            d.backupDirectory = backup;
            d.preferences = preferences;
            d.bookmarkAccess = VaultBookmarkAccess(
                [this](const QString& path) {
                    scopes << QStringLiteral("start ") + path;
                    return true;
                },
                [this](const QString& path) { scopes << QStringLiteral("stop ") + path; },
                [](const QString& path, bool) { return path.toUtf8(); },
                [this](const QByteArray& bookmark) {
                    ++resolves;
                    return QString::fromUtf8(bookmark);
                });
        });
    }

    const QString backup = QStringLiteral("/mem/share/backups");
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    QStringList scopes;
    int resolves = 0;
};

// Three files sit in the backup folder or below it; only the two directly inside it may use the
// bookmarked scope.
TEST_F(VaultStoreBackupFolderTest, OnlyFilesDirectlyInTheBackupFolderEnterItsScope) {
    files.addDirectory(backup, 7);
    const QString vaultInBackup = backup + QStringLiteral("/vault.json");
    files.put(vaultInBackup, sampleEnvelopeBytes());
    files.put(backup + QStringLiteral("/current.json"), sampleEnvelopeBytes());
    files.put(backup + QStringLiteral("/sub/deeper.json"), sampleEnvelopeBytes());
    const auto store = storeWith(backup, vaultInBackup);
    // Constructing the store reads the vault file, yet resolves nothing, even though the vault
    // lies in the backup folder.
    EXPECT_EQ(resolves, 0) << "the start-up read of the vault file needs no bookmark";
    EXPECT_TRUE(store->hasSavedBackupFolderSelection());
    EXPECT_TRUE(scopes.isEmpty());

    // A file in a subfolder is not directly in the backup folder, so no scope is started and the
    // bookmark is not resolved.
    store->readRequired(backup + QStringLiteral("/sub/deeper.json"), QStringLiteral("X"));
    EXPECT_TRUE(scopes.isEmpty());
    EXPECT_EQ(resolves, 0);

    store->readRequired(backup + QStringLiteral("/current.json"), QStringLiteral("X"));
    store->readRequired(backup + QStringLiteral("/current.json"), QStringLiteral("X"));
    // The second read reuses the resolved folder: the count stays at 1, and bookmarkScope keeps
    // that folder.
    EXPECT_EQ(resolves, 1) << "restored once per store";
    EXPECT_EQ(VaultStoreTestAccess::bookmarkScope(*store), backup);
    // Scopes never nest, because each start is followed by its stop before the next start.
    EXPECT_EQ(scopes, (QStringList{"start " + backup, "stop " + backup, "start " + backup, "stop " + backup,
                                   "start " + backup, "stop " + backup}));

    scopes.clear();
    // localCiphertext reads the vault file, which lies in this folder, without opening any scope.
    EXPECT_TRUE(store->localCiphertext());
    EXPECT_TRUE(scopes.isEmpty()) << "the vault file is never read in the backup scope";
}

// The bookmark resolves to a folder numbered differently from the backup folder. Both reads fail
// at the stage that checks the shared folder and report the resolved path.
TEST_F(VaultStoreBackupFolderTest, ABookmarkToAnotherFolderIsRefusedForGood) {
    files.addDirectory(backup, 7);
    files.addDirectory(QStringLiteral("/mem/elsewhere"), 8);
    files.put(backup + QStringLiteral("/current.json"), sampleEnvelopeBytes());
    const auto store = storeWith(QStringLiteral("/mem/elsewhere"), vaultPath);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto failure = thrownBy<VaultAccessFailure>(
            [&] { store->readRequired(backup + QStringLiteral("/current.json"), QStringLiteral("Lesen")); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->stage(), QStringLiteral("Cloudzugriff: freigegebenen Ordner prüfen"));
        EXPECT_EQ(failure->url(), QStringLiteral("/mem/elsewhere"));
    }
    // A single resolve across two attempts shows the refusal is kept; the configured folder stays,
    // no scope is kept, and the stored bookmark is not erased.
    EXPECT_EQ(resolves, 1);
    EXPECT_EQ(store->backupDirectory(), backup);
    EXPECT_FALSE(VaultStoreTestAccess::bookmarkScope(*store));
    EXPECT_EQ(preferences->stored, QByteArray("/mem/elsewhere")) << "the stored bookmark stays";
}

// The bookmark resolves to a different path for the folder with the same number. It is accepted:
// backupDirectory becomes the resolved path, while knownBackupDirectory keeps the configured one.
TEST_F(VaultStoreBackupFolderTest, AnotherPathToTheSameFolderIsAccepted) {
    files.addDirectory(backup, 7);
    files.addDirectory(QStringLiteral("/mem/mount/backups"), 7);
    const auto store = storeWith(QStringLiteral("/mem/mount/backups"), vaultPath);
    files.put(QStringLiteral("/mem/mount/backups/current.json"), sampleEnvelopeBytes());
    files.put(backup + QStringLiteral("/current.json"), sampleEnvelopeBytes());
    store->readRequired(backup + QStringLiteral("/current.json"), QStringLiteral("X"));
    EXPECT_EQ(store->backupDirectory(), QStringLiteral("/mem/mount/backups"));
    EXPECT_EQ(store->knownBackupDirectory(), backup);
}

// With no saved selection, a read in the backup folder goes ahead directly, with no resolve and no
// scope.
TEST_F(VaultStoreBackupFolderTest, WithoutBookmarkNothingIsRestored) {
    files.put(backup + QStringLiteral("/current.json"), sampleEnvelopeBytes());
    const auto store = storeWith(std::nullopt, vaultPath);
    EXPECT_FALSE(store->hasSavedBackupFolderSelection());
    store->readRequired(backup + QStringLiteral("/current.json"), QStringLiteral("X"));
    EXPECT_EQ(resolves, 0);
    EXPECT_TRUE(scopes.isEmpty());

    // A missing file fails with the stage the caller passed and the path of the file itself.
    const auto missing = thrownBy<VaultAccessFailure>(
        [&] { store->readRequired(backup + QStringLiteral("/none.json"), QStringLiteral("Sicherung: lesen")); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->stage(), QStringLiteral("Sicherung: lesen"));
    EXPECT_EQ(missing->url(), backup + QStringLiteral("/none.json"));
}

TEST_F(VaultStoreBackupFolderTest, VerifyRejectsWhatIsNotTheBackupFolder) {
    files.addDirectory(backup, 7);
    files.addDirectory(QStringLiteral("/mem/other"), 9);
    files.put(QStringLiteral("/mem/file"), QByteArrayLiteral("x"));
    const auto store = storeWith(std::nullopt, vaultPath);
    // A trailing slash on the backup folder is accepted; a relative path, a folder with another
    // number and a plain file all throw invalidBackup.
    store->verifyBackupFolder(backup + QStringLiteral("/"));
    for (const QString& path :
         {QStringLiteral("relative/backups"), QStringLiteral("/mem/other"), QStringLiteral("/mem/file")}) {
        SCOPED_TRACE(path.toStdString());
        const auto error = thrownBy<HortelError>([&] { store->verifyBackupFolder(path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, HortelError::invalidBackup());
    }
}

// Uses real folders: the bookmark is taken, its folder removed, and a new folder made under the
// same path.
TEST(VaultStoreBackupFolderRealFilesTest, ABookmarkToAReplacedFolderDoesNotResolve) {
    QTemporaryDir temporary;
    const QString backup = temporary.path() + QStringLiteral("/backups");
    ASSERT_TRUE(QDir().mkpath(backup));
    const QByteArray bookmark = VaultBookmarkAccess::createBookmark(backup, true);
    ASSERT_TRUE(QDir(backup).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(backup + QStringLiteral("-tmp")));
    ASSERT_TRUE(QDir().mkpath(backup)); // same path, another folder
    putFile(backup + QStringLiteral("/current.json"), sampleEnvelopeBytes());

    auto preferences = std::make_shared<MemoryPreferences>();
    preferences->stored = bookmark;
    const auto clock = std::make_shared<ManualClock>();
    // Dependencies are filled by hand here; the fixture's in-memory files and bookmark doubles are
    // not used.
    VaultStore::Dependencies deps;
    deps.product = VaultProductConfiguration::morvane();
    deps.backupDirectory = backup;
    deps.preferences = preferences;
    deps.clock = clock;
    deps.scheduler = std::make_shared<ManualScheduler>(*clock);
    deps.clipboard = std::make_shared<RecordingClipboard>();
    VaultStore store(std::move(deps));
    // The failure comes from the stage that resolves the folder bookmark and reports the backup
    // folder path.
    const auto failure = thrownBy<VaultAccessFailure>(
        [&] { store.readRequired(backup + QStringLiteral("/current.json"), QStringLiteral("X")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage(), QStringLiteral("Cloudzugriff: Ordnerfreigabe auflösen"));
    EXPECT_EQ(failure->url(), backup);
}

} // namespace
} // namespace hortel::testing
