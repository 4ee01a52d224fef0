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

namespace hortel {
namespace {

using testing::platformErrno;

class LocalVaultBookmarkPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    LocalVaultBookmarkPreferences preferences(const QString& suite, const char* key) const {
        return LocalVaultBookmarkPreferences(suite, QString::fromUtf8(key), dir_.path());
    }

    QTemporaryDir dir_;
};

TEST_F(LocalVaultBookmarkPreferencesTest, KeepsTheBookmarkAcrossInstancesUntilRemoved) {
    auto first = preferences(QStringLiteral("de.example.suite"), LocalVaultBookmarkPreferences::defaultKey);
    EXPECT_EQ(first.bookmark(), std::nullopt);

    const QByteArray bytes("\x00\xff bookmark\n", 12);
    first.setBookmark(bytes);
    EXPECT_EQ(first.bookmark(), bytes);
    EXPECT_EQ(first.settingsFile(), dir_.filePath(QStringLiteral("de.example.suite.ini")));
    // On disk at once, so it survives a restart of the process.
    EXPECT_TRUE(testing::fileBytes(first.settingsFile()).contains("MorvaneHortel.backupFolderBookmark=@ByteArray("));
    const auto again = preferences(QStringLiteral("de.example.suite"), LocalVaultBookmarkPreferences::defaultKey);
    EXPECT_EQ(again.bookmark(), bytes);

    first.setBookmark(std::nullopt);
    EXPECT_EQ(again.bookmark(), std::nullopt);
    EXPECT_FALSE(QSettings(first.settingsFile(), QSettings::IniFormat)
                     .contains(QString::fromUtf8(LocalVaultBookmarkPreferences::defaultKey)));
}

TEST_F(LocalVaultBookmarkPreferencesTest, KeysAndSuitesAreIndependent) {
    auto one = preferences(QStringLiteral("suite"), "one");
    auto two = preferences(QStringLiteral("suite"), "two");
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
    const LocalVaultBookmarkPreferences standard({}, QStringLiteral("key"), dir_.path());
    EXPECT_EQ(standard.settingsFile(), dir_.filePath(QCoreApplication::applicationName() + QStringLiteral(".ini")));

    QSettings(standard.settingsFile(), QSettings::IniFormat).setValue(QStringLiteral("key"), QStringLiteral("text"));
    EXPECT_EQ(standard.bookmark(), std::nullopt);
}

TEST(NoVaultBookmarkPreferences, KeepsNothing) {
    NoVaultBookmarkPreferences preferences;
    preferences.setBookmark(QByteArray("bookmark"));
    EXPECT_EQ(preferences.bookmark(), std::nullopt);
}

class VaultBookmarkAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Sicherung")));
    }
    QString pathOf(const char* name) const {
        return QDir(dir_.path()).canonicalPath() + u'/' + QString::fromUtf8(name);
    }
    bool move(const char* from, const char* to) const { return QDir().rename(pathOf(from), pathOf(to)); }

    QTemporaryDir dir_;
    VaultBookmarkAccess access_;
};

TEST_F(VaultBookmarkAccessTest, ResolvesTheGrantedFolderWhileItIsTheSame) {
    for (const bool securityScoped : {false, true}) {
        const QByteArray bookmark = access_.create(pathOf("Sicherung"), securityScoped);
        EXPECT_EQ(access_.resolve(bookmark), pathOf("Sicherung"));
    }
    // A folder granted through a link is kept as the folder itself.
    ASSERT_TRUE(QFile::link(pathOf("Sicherung"), pathOf("link")));
    EXPECT_EQ(access_.resolve(access_.create(pathOf("link"), true)), pathOf("Sicherung"));

    EXPECT_EQ(platformErrno([&] { access_.create(pathOf("absent"), true); }), ENOENT);
    EXPECT_FALSE(access_.start(pathOf("Sicherung")));
    access_.stop(pathOf("Sicherung"));
}

TEST_F(VaultBookmarkAccessTest, AFolderThatIsNoLongerTheSameIsStale) {
    const QByteArray bookmark = access_.create(pathOf("Sicherung"), true);
    // Moved away.
    ASSERT_TRUE(move("Sicherung", "moved"));
    EXPECT_EQ(platformErrno([&] { access_.resolve(bookmark); }), ESTALE);
    // Replaced at the same path by another folder (the old one still exists, so its inode is not reused).
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Sicherung")));
    EXPECT_EQ(platformErrno([&] { access_.resolve(bookmark); }), ESTALE);
    // Replaced by a link to the very folder that was granted.
    ASSERT_TRUE(QDir(pathOf("Sicherung")).removeRecursively());
    ASSERT_TRUE(QFile::link(pathOf("moved"), pathOf("Sicherung")));
    EXPECT_EQ(platformErrno([&] { access_.resolve(bookmark); }), ESTALE);
    // Back in place, it resolves again.
    ASSERT_TRUE(QFile::remove(pathOf("Sicherung")));
    ASSERT_TRUE(move("moved", "Sicherung"));
    EXPECT_EQ(access_.resolve(bookmark), pathOf("Sicherung"));
}

TEST_F(VaultBookmarkAccessTest, RefusesBytesThatAreNotExactlyABookmark) {
    const QByteArray valid = access_.create(pathOf("Sicherung"), true);
    const QByteArray device =
        QJsonDocument::fromJson(valid).object().value(QStringLiteral("device")).toString().toUtf8();
    const QByteArray inode = QJsonDocument::fromJson(valid).object().value(QStringLiteral("inode")).toString().toUtf8();
    const QByteArray path = pathOf("Sicherung").toUtf8();
    // A bookmark text with the given device, inode and path texts.
    const auto with = [](const QByteArray& d, const QByteArray& i, const QByteArray& p) {
        return "{\"device\":\"" + d + "\",\"inode\":\"" + i + "\",\"path\":\"" + p + "\"}";
    };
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(platformErrno([&] { access_.resolve(c.bytes); }), EINVAL) << c.name;
}

TEST(VaultBookmarkAccess, ReplacedOperationsAreUsed) {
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
