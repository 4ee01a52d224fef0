/*
 * Tests removeStaleTemporaries, which deletes what an interrupted atomic write left behind in a
 * folder. A file is removed only when its name is "." followed by an accepted target, a dot and
 * six letters or digits, and only when it is a regular file owned by the current user. Links,
 * folders and near-miss names stay, and a missing folder is not an error. The last test shows that
 * VaultFileAccess only cleans up when it uses the system write.
 */
#include "files/StaleTemporaryFiles.h"

#include "FileTestSupport.h"
#include "files/VaultFileAccess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace hortel {
namespace {

using testing::folderEntries;
using testing::putFile;

class StaleTemporaryFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString pathOf(const QString& name) const { return dir_.filePath(name); }
    // The acceptance function limits removal to leftovers of vault.json, which is why
    // ".other.json.AbC123" stays.
    static bool vaultOnly(const QString& target) { return target == QStringLiteral("vault.json"); }

    QTemporaryDir dir_;
};

TEST_F(StaleTemporaryFilesTest, RemovesOnlyOurRegularLeftoversOfAcceptedTargets) {
    const QStringList leftovers = {QStringLiteral(".vault.json.AbC123"), QStringLiteral(".vault.json.000000"),
                                   QStringLiteral(".vault.json.zzZZ99")};
    // Near misses: no leading dot, five or seven characters, a hyphen, an empty target part,
    // another target, and a trailing "~". None of these may be removed.
    const QStringList otherNames = {
        QStringLiteral("vault.json"),
        QStringLiteral("vault.json.lock"),
        QStringLiteral("vault.json.AbC123"),
        QStringLiteral(".vault.json.AbC12"),
        QStringLiteral(".vault.json.AbC1234"),
        QStringLiteral(".vault.json.AbC-12"),
        QStringLiteral(".vault.json..AbC12"),
        QStringLiteral(".other.json.AbC123"),
        QStringLiteral("..AbC123"),
        QStringLiteral(".vault.json.AbC123~"),
    };
    // Every file is created the same way, as a regular 0600 file owned by the tester, so only its
    // name decides whether it is removed.
    for (const QString& name : leftovers + otherNames)
        putFile(pathOf(name), "x", 0600);
    // A link of the leftover's name stays, and so does the file it leads to.
    const QString elsewhere = pathOf(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString linked = elsewhere + QStringLiteral("/kept.json");
    putFile(linked, "kept", 0600);
    // The link and the folder have names a leftover could have, but they are not regular files, so
    // both must stay; the link is also not followed to delete its target.
    ASSERT_TRUE(QFile::link(linked, pathOf(QStringLiteral(".vault.json.Lnk123"))));
    ASSERT_TRUE(QDir().mkpath(pathOf(QStringLiteral(".vault.json.Dir123"))));
    // The expected listing is this snapshot minus exactly the leftovers, so the test also proves
    // that nothing else was removed.
    const QStringList before = folderEntries(dir_.path());

    localfile::removeStaleTemporaries(dir_.path(), &vaultOnly);

    QStringList expected = before;
    for (const QString& name : leftovers)
        expected.removeOne(name);
    EXPECT_EQ(folderEntries(dir_.path()), expected);
    EXPECT_EQ(testing::fileBytes(linked), QByteArray("kept"));
}

TEST_F(StaleTemporaryFilesTest, AnotherUsersFileStays) {
    const QString foreign = pathOf(QStringLiteral(".vault.json.Own123"));
    putFile(foreign, "x", 0600);
    // Only a privileged user can hand a file to another owner.
    if (::chown(QFile::encodeName(foreign).constData(), ::geteuid() + 1, ::getegid() + 1) != 0)
        GTEST_SKIP() << "cannot give a file to another owner here";
    localfile::removeStaleTemporaries(dir_.path(), &vaultOnly);
    EXPECT_TRUE(QFileInfo::exists(foreign));
}

TEST_F(StaleTemporaryFilesTest, WhatTheWriteLeavesIsWhatIsRemoved) {
    // The temporary file exactly as the atomic write makes it, before its rename.
    QByteArray name = localfile::temporaryTemplate(dir_.path(), QStringLiteral("vault.json"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    localfile::removeStaleTemporaries(dir_.path(), &vaultOnly);
    EXPECT_EQ(folderEntries(dir_.path()), QStringList());
}

TEST_F(StaleTemporaryFilesTest, AMissingFolderHasNothingToRemove) {
    // A folder that does not exist ends the cleanup quietly instead of throwing.
    EXPECT_NO_THROW(localfile::removeStaleTemporaries(pathOf(QStringLiteral("missing")), &vaultOnly));
}

TEST_F(StaleTemporaryFilesTest, OnlyTheSystemWriteCleansUpAfterItself) {
    const QString leftover = pathOf(QStringLiteral(".vault.json.AbC123"));
    putFile(leftover, "x", 0600);
    // Files kept elsewhere (in memory) have no leftovers on disk, whatever their paths look like.
    const VaultFileAccess ownWrite(nullptr, {}, [](const QByteArray&, const QString&) {});
    ownWrite.removeStaleTemporaries(dir_.path(), &vaultOnly);
    EXPECT_TRUE(QFileInfo::exists(leftover));

    // A default-built VaultFileAccess uses the system write, so it removes the same leftover.
    const VaultFileAccess system;
    system.removeStaleTemporaries(dir_.path(), &vaultOnly);
    EXPECT_FALSE(QFileInfo::exists(leftover));
}

} // namespace
} // namespace hortel
