/*
 * Covers two parts of keeping access to a backup folder. The preferences store a bookmark as a
 * byte array in an INI file named after a suite inside a given folder, and they read the file-sync
 * folder from that same file; the no-op variant keeps nothing. The bookmark access writes a
 * bookmark as compact JSON holding device, incarnation, inode and path. It resolves that bookmark
 * to the canonical folder path only while the folder on disk still has the same identity. It fails
 * with ESTALE when the folder changed and with EINVAL when the bytes are not exactly such a text.
 */
#include "files/VaultBookmarkAccess.h"
#include "files/VaultBookmarkPreferences.h"

#include "FileTestSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <sys/stat.h>

namespace hortel {
namespace {

using testing::platformErrno;

class LocalVaultBookmarkPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Each call builds a new object over the same temporary folder, so objects with equal suite
    // and key share one file.
    LocalVaultBookmarkPreferences preferences(const QString& suite, const char* key) const {
        return LocalVaultBookmarkPreferences(suite, QString::fromUtf8(key), dir_.path());
    }

    QTemporaryDir dir_;
};

TEST_F(LocalVaultBookmarkPreferencesTest, KeepsTheBookmarkAcrossInstancesUntilRemoved) {
    auto first = preferences(QStringLiteral("de.example.suite"), LocalVaultBookmarkPreferences::defaultKey);
    EXPECT_EQ(first.bookmark(), std::nullopt);

    // The explicit length keeps the leading NUL byte, at which a C-string constructor would stop.
    const QByteArray bytes("\x00\xff bookmark\n", 12);
    first.setBookmark(bytes);
    EXPECT_EQ(first.bookmark(), bytes);
    EXPECT_EQ(first.settingsFile(), dir_.filePath(QStringLiteral("de.example.suite.ini")));
    // On disk at once, so it survives a restart of the process.
    EXPECT_TRUE(testing::fileBytes(first.settingsFile()).contains("MorvaneHortel.backupFolderBookmark=@ByteArray("));
    const auto again = preferences(QStringLiteral("de.example.suite"), LocalVaultBookmarkPreferences::defaultKey);
    EXPECT_EQ(again.bookmark(), bytes);

    // The second object sees the clearing, so bookmark reads the file on each call. Clearing
    // removes the key instead of storing an empty value.
    first.setBookmark(std::nullopt);
    EXPECT_EQ(again.bookmark(), std::nullopt);
    EXPECT_FALSE(QSettings(first.settingsFile(), QSettings::IniFormat)
                     .contains(QString::fromUtf8(LocalVaultBookmarkPreferences::defaultKey)));
}

TEST_F(LocalVaultBookmarkPreferencesTest, KeysAndSuitesAreIndependent) {
    auto one = preferences(QStringLiteral("suite"), "one");
    auto two = preferences(QStringLiteral("suite"), "two");
    // Same key but another suite means another INI file, so nothing is found there.
    auto otherSuite = preferences(QStringLiteral("other"), "one");
    one.setBookmark(QByteArray("1"));
    two.setBookmark(QByteArray("2"));
    EXPECT_EQ(one.bookmark(), QByteArray("1"));
    EXPECT_EQ(two.bookmark(), QByteArray("2"));
    EXPECT_EQ(otherSuite.bookmark(), std::nullopt);
    two.setBookmark(std::nullopt);
    EXPECT_EQ(one.bookmark(), QByteArray("1"));
}

TEST_F(LocalVaultBookmarkPreferencesTest, StandardSuiteAndValuesOfAnotherType) {
    // An empty suite falls back to the application name for the file name.
    const LocalVaultBookmarkPreferences standard({}, QStringLiteral("key"), dir_.path());
    EXPECT_EQ(standard.settingsFile(), dir_.filePath(QCoreApplication::applicationName() + QStringLiteral(".ini")));

    // A text under the bookmark key is not taken for a bookmark.
    QSettings(standard.settingsFile(), QSettings::IniFormat).setValue(QStringLiteral("key"), QStringLiteral("text"));
    EXPECT_EQ(standard.bookmark(), std::nullopt);
}

// The file-sync folder is a value of the same settings, read as written; anything but a text names none.
TEST_F(LocalVaultBookmarkPreferencesTest, TheFileSyncFolderIsAValueOfTheSameSettings) {
    const auto preferences = this->preferences(QStringLiteral("de.example.suite"), "bookmark");
    EXPECT_EQ(preferences.cloudDriveFolder(), std::nullopt);
    // Writes straight into the INI file under the key from which the folder is read.
    const auto set = [&](const QVariant& value) {
        QSettings(preferences.settingsFile(), QSettings::IniFormat).setValue(QStringLiteral("cloudDriveFolder"), value);
    };
    set(QStringLiteral("/daten/Nextcloud"));
    EXPECT_EQ(preferences.cloudDriveFolder(), QStringLiteral("/daten/Nextcloud"));
    set(QString());
    // An empty text names no folder.
    EXPECT_EQ(preferences.cloudDriveFolder(), std::nullopt);
    set(QStringList{QStringLiteral("/a"), QStringLiteral("/b")});
    // A list of paths is not one text, so no folder is named.
    EXPECT_EQ(preferences.cloudDriveFolder(), std::nullopt);
    EXPECT_EQ(NoVaultBookmarkPreferences().cloudDriveFolder(), std::nullopt);
}

TEST(NoVaultBookmarkPreferences, KeepsNothing) {
    NoVaultBookmarkPreferences preferences;
    // The no-op variant accepts the bookmark without error and drops it.
    preferences.setBookmark(QByteArray("bookmark"));
    EXPECT_EQ(preferences.bookmark(), std::nullopt);
}

class VaultBookmarkAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Sicherung")));
    }
    // Built on the canonical temporary folder, because resolve gives canonical paths and the
    // expectations must match them exactly.
    QString pathOf(const char* name) const {
        return QDir(dir_.path()).canonicalPath() + u'/' + QString::fromUtf8(name);
    }
    // A rename keeps the folder's device and inode while changing its path.
    bool move(const char* from, const char* to) const { return QDir().rename(pathOf(from), pathOf(to)); }

    QTemporaryDir dir_;
    VaultBookmarkAccess access_;
};

TEST_F(VaultBookmarkAccessTest, ResolvesTheGrantedFolderWhileItIsTheSame) {
    // Both the plain and the security-scoped bookmark must resolve to the same path.
    for (const bool securityScoped : {false, true}) {
        const QByteArray bookmark = access_.create(pathOf("Sicherung"), securityScoped);
        EXPECT_EQ(access_.resolve(bookmark), pathOf("Sicherung"));
    }
    // A folder granted through a link is kept as the folder itself.
    ASSERT_TRUE(QFile::link(pathOf("Sicherung"), pathOf("link")));
    EXPECT_EQ(access_.resolve(access_.create(pathOf("link"), true)), pathOf("Sicherung"));

    // Creating a bookmark needs the folder to exist; an absent path fails with ENOENT.
    EXPECT_EQ(platformErrno([&] { access_.create(pathOf("absent"), true); }), ENOENT);
    // The default start reports false for this folder, and stop must still be callable after it.
    EXPECT_FALSE(access_.start(pathOf("Sicherung")));
    access_.stop(pathOf("Sicherung"));
}

TEST_F(VaultBookmarkAccessTest, AFolderThatIsNoLongerTheSameIsStale) {
    const QByteArray bookmark = access_.create(pathOf("Sicherung"), true);
    // Moved away.
    ASSERT_TRUE(move("Sicherung", "moved"));
    // Nothing lies at the recorded path any more, so the identity check fails.
    EXPECT_EQ(platformErrno([&] { access_.resolve(bookmark); }), ESTALE);
    // Replaced at the same path by another folder (the old one still exists, so its inode is not reused).
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Sicherung")));
    EXPECT_EQ(platformErrno([&] { access_.resolve(bookmark); }), ESTALE);
    // Replaced by a link to the very folder that was granted.
    ASSERT_TRUE(QDir(pathOf("Sicherung")).removeRecursively());
    ASSERT_TRUE(QFile::link(pathOf("moved"), pathOf("Sicherung")));
    // The path is now a link. Although it leads to the granted folder, the link itself is not that
    // folder, so the bookmark stays stale.
    EXPECT_EQ(platformErrno([&] { access_.resolve(bookmark); }), ESTALE);
    // Back in place, it resolves again.
    ASSERT_TRUE(QFile::remove(pathOf("Sicherung")));
    ASSERT_TRUE(move("moved", "Sicherung"));
    // With the original folder back at its path, device, inode and incarnation all match again.
    EXPECT_EQ(access_.resolve(bookmark), pathOf("Sicherung"));
}

// The text of one member of a bookmark.
QByteArray member(const QByteArray& bookmark, const char* name) {
    // An absent member, or one that is no text, gives empty bytes.
    return QJsonDocument::fromJson(bookmark).object().value(QString::fromUtf8(name)).toString().toUtf8();
}

// A bookmark text with the given device, incarnation, inode and path texts.
QByteArray bookmarkText(const QByteArray& device, const QByteArray& incarnation, const QByteArray& inode,
                        const QByteArray& path) {
    // Member order and compact form match what create writes, as the tests assert before they edit
    // a member.
    return "{\"device\":\"" + device + "\",\"incarnation\":\"" + incarnation + "\",\"inode\":\"" + inode +
           "\",\"path\":\"" + path + "\"}";
}

// Waits until the coarse clock, from which file systems take birth times, has moved on: a folder made from now on
// cannot have the birth time of one made before. This takes a few milliseconds at most.
void waitForTheNextCoarseTick() {
    timespec start{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
    timespec now = start;
    while (now.tv_sec == start.tv_sec && now.tv_nsec == start.tv_nsec)
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
}

ino_t inodeOf(const QString& path) {
    struct stat status {};
    // lstat takes a link's own inode, not that of its target.
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_ino;
}

TEST_F(VaultBookmarkAccessTest, AFolderMadeAgainWithTheOldInodeIsStale) {
    const QString folder = pathOf("Sicherung");
    const QByteArray bookmark = access_.create(folder, true);
    const ino_t granted = inodeOf(folder);
    // Without this wait, the folder made again could share the old birth time, and the incarnation
    // could not tell the two folders apart.
    waitForTheNextCoarseTick();

    // File systems such as ext4 hand a new folder the inode just freed.
    constexpr int maximumTries = 100;
    bool reused = false;
    // Remakes the folder until the file system hands back the granted inode. Device and inode then
    // match, so only the incarnation can reveal the change.
    for (int attempt = 0; attempt < maximumTries && !reused; ++attempt) {
        ASSERT_TRUE(QDir().rmdir(folder));
        ASSERT_TRUE(QDir().mkdir(folder));
        reused = inodeOf(folder) == granted;
    }
    if (!reused)
        GTEST_SKIP() << "the file system gave the folder made again a new inode in each of " << maximumTries
                     << " tries";
    EXPECT_EQ(platformErrno([&] { access_.resolve(bookmark); }), ESTALE);
    // Granted again, the new folder resolves.
    EXPECT_EQ(access_.resolve(access_.create(folder, true)), folder);
}

TEST_F(VaultBookmarkAccessTest, ABookmarkWithoutIncarnationOrWithAnotherOneAsksForANewGrant) {
    const QByteArray valid = access_.create(pathOf("Sicherung"), true);
    const QByteArray device = member(valid, "device");
    const QByteArray inode = member(valid, "inode");
    const QByteArray path = pathOf("Sicherung").toUtf8();
    // Proves the bookmark is exactly this text, so each case below differs from a valid bookmark
    // only in its incarnation.
    ASSERT_EQ(bookmarkText(device, member(valid, "incarnation"), inode, path), valid);
    ASSERT_EQ(access_.resolve(valid), pathOf("Sicherung"));

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        // As earlier versions kept a folder: device and inode only.
        {"no incarnation", "{\"device\":\"" + device + "\",\"inode\":\"" + inode + "\",\"path\":\"" + path + "\"}"},
        {"another birth time", bookmarkText(device, "birth:0.000000000", inode, path)},
        {"a generation instead", bookmarkText(device, "generation:7", inode, path)},
    };
    // Lacking only the incarnation, or naming another one, is not bad input: the bookmark is read
    // and judged a changed folder, giving ESTALE and so a new grant.
    for (const auto& c : cases)
        EXPECT_EQ(platformErrno([&] { access_.resolve(c.bytes); }), ESTALE) << c.name;
}

TEST_F(VaultBookmarkAccessTest, RefusesBytesThatAreNotExactlyABookmark) {
    const QByteArray valid = access_.create(pathOf("Sicherung"), true);
    const QByteArray device = member(valid, "device");
    const QByteArray incarnation = member(valid, "incarnation");
    const QByteArray inode = member(valid, "inode");
    const QByteArray path = pathOf("Sicherung").toUtf8();
    const auto with = [&](const QByteArray& d, const QByteArray& i, const QByteArray& p) {
        return bookmarkText(d, incarnation, i, p);
    };
    // Each case edits this valid text in one place, so each refusal comes from that edit alone.
    ASSERT_EQ(with(device, inode, path), valid);

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not JSON", QByteArray("\x93\x01garbage")},
        {"an array", QByteArray("[]")},
        {"a trailing line break", valid + '\n'},
        {"spaces", QByteArray(valid).replace(",", ", ")},
        {"a missing member", "{\"device\":\"" + device + "\",\"path\":\"" + path + "\"}"},
        {"an extra member", QByteArray(valid).replace("{", "{\"a\":\"b\",")},
        {"a number instead of text", QByteArray(valid).replace("\"" + device + "\"", device)},
        {"a leading zero", with("0" + device, inode, path)},
        {"a sign", with("+" + device, inode, path)},
        {"beyond 64 bits", with("18446744073709551616", inode, path)},
        {"a relative path", with(device, inode, "Sicherung")},
        {"an unclean path", with(device, inode, path + "/../Sicherung")},
        {"a trailing slash", with(device, inode, path + "/")},
        {"an escaped character", with(device, inode, QByteArray(path).replace("/", "\\/"))},
        {"oversized", with(device, inode, "/" + QByteArray(20000, 'a'))},
        {"an unknown incarnation", bookmarkText(device, "later", inode, path)},
        {"a birth time without nanoseconds", bookmarkText(device, "birth:1", inode, path)},
        {"a signed generation", bookmarkText(device, "generation:-1", inode, path)},
        {"an incarnation that is no text", QByteArray(valid).replace("\"" + incarnation + "\"", "1")},
    };
    // Each case must fail with EINVAL. The text must be compact, with no trailing bytes, and hold
    // exactly the four text members. Device and inode must be plain decimals that fit in 64 bits,
    // with no sign or leading zero; 18446744073709551616 is 2^64. The path must be absolute and of
    // bounded size, with no dot segments, trailing slash or escapes. The incarnation must have a
    // known form: a birth time needs its nanoseconds, and a generation takes no sign.
    for (const auto& c : cases)
        EXPECT_EQ(platformErrno([&] { access_.resolve(c.bytes); }), EINVAL) << c.name;
}

TEST(VaultBookmarkAccess, ReplacedOperationsAreUsed) {
    // Start, stop, create and resolve are passed in that order. Stop is left empty and is still
    // called below.
    const VaultBookmarkAccess access(
        [](const QString&) { return true; }, {},
        [](const QString& path, bool scoped) { return path.toUtf8() + (scoped ? "+scope" : ""); },
        [](const QByteArray& bytes) { return QString::fromUtf8(bytes); });
    EXPECT_TRUE(access.start(QStringLiteral("/x")));
    EXPECT_EQ(access.create(QStringLiteral("/x"), true), "/x+scope");
    EXPECT_EQ(access.resolve("/y"), QStringLiteral("/y"));
    access.stop(QStringLiteral("/x"));
}

} // namespace
} // namespace hortel
