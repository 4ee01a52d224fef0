/*
 * Checks SyncFolderRoot against a real tree: verifyDescendant for paths below the root, openParent
 * after the tree was changed, and createDirectories with a link on the way. SetUp builds root/a/b
 * with a regular file, a FIFO and symbolic links pointing out of the root or to the file, plus a
 * matching tree outside. outcome turns each call into the stage string of the VaultAccessFailure
 * it threw, so a table of cases can compare stages.
 */
#include "folder-transport/SyncFolderRoot.h"
#include "files/VaultAccessFailure.h"
#include "sync-model/VaultSyncError.h"

#include "core/folder-transport/FolderTransportSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace hortel::testing {
namespace {

// Root/a/b/file, a FIFO, and links at each depth, one of them to a folder outside the root.
class SyncFolderRootTest : public ::testing::Test {
protected:
    // The outside folder mirrors the b/file layout, so a path that followed a link out of the root
    // would find a real file and could not fail merely for a missing one.
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a/b")));
        ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/b")));
        writeFile(root + QStringLiteral("/a/b/file"), "inside");
        writeFile(outside + QStringLiteral("/b/file"), "outside");
        // A FIFO is an existing non-regular file, showing that Kind::regularFile rejects more than
        // folders.
        ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/a/b/fifo")).constData(), 0600), 0);
        link(outside, root + QStringLiteral("/link"));
        link(outside, root + QStringLiteral("/a/link"));
        link(root + QStringLiteral("/a/b/file"), root + QStringLiteral("/a/b/linked-file"));
    }

    // An ASSERT inside a void helper returns only from the helper, so SetUp carries on after a
    // failed link; the failure is still recorded.
    static void link(const QString& target, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }

    // The stage of the failure, "" when the check passed, or the kind of another error.
    static QString outcome(const std::function<void()>& step) {
        // Empty text means no exception; a VaultAccessFailure whose underlying error is a
        // VaultSyncError with code invalid yields its stage; other underlying errors and other
        // exceptions become fixed labels that never equal an expected stage.
        try {
            step();
            return QString();
        } catch (const VaultAccessFailure& failure) {
            try {
                std::rethrow_exception(failure.underlying());
            } catch (const VaultSyncError& error) {
                // Only invalid counts as a rejection of the path; any other code means the check
                // failed for another reason.
                if (error.code() != VaultSyncError::Code::invalid)
                    return QStringLiteral("another sync error");
            } catch (...) {
                return QStringLiteral("another underlying error");
            }
            return failure.stage();
        } catch (const std::exception& other) {
            return QStringLiteral("other: ") + QString::fromUtf8(other.what());
        }
    }

    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/Sync");
    const QString outside = temp.path() + QStringLiteral("/Elsewhere");
};

// Expected stages, compared literally with the text of VaultAccessFailure::stage().
const QString notBelow = QStringLiteral("Synchronisation: Unterpfad prüfen");
const QString symbolic = QStringLiteral("Synchronisation: symbolischen Unterpfad ablehnen");
const QString folderCheck = QStringLiteral("Synchronisation: Unterordner prüfen");
const QString fileCheck = QStringLiteral("Synchronisation: reguläre Datei prüfen");

TEST_F(SyncFolderRootTest, OnlyPathsStrictlyBelowTheRootWithoutLinksPass) {
    using Kind = SyncFolderRoot::Kind;
    struct Case {
        const char* relative;
        Kind kind;
        QString expected;
    };
    // Missing folders below the root pass, so a path can be checked before it exists; empty, the
    // root itself, "..", ".", doubled slashes and a name that only begins with the root's text
    // fail as not below; links at any depth, including the last, fail as symbolic.
    const Case cases[] = {
        {"/a/b/file", Kind::regularFile, {}},
        {"/a/b", Kind::any, {}},
        {"/a/b", Kind::directory, {}},
        {"/missing/deeper/file", Kind::regularFile, {}},
        {"", Kind::directory, notBelow},
        {"/", Kind::directory, notBelow},
        {"/../Elsewhere/b/file", Kind::regularFile, notBelow},
        {"/a/../a/b/file", Kind::regularFile, notBelow},
        {"/a/./b/file", Kind::regularFile, notBelow},
        {"/a//b/file", Kind::regularFile, notBelow},
        {"-sibling/file", Kind::regularFile, notBelow},
        {"/link/b/file", Kind::regularFile, symbolic},
        {"/a/link/b/file", Kind::regularFile, symbolic},
        {"/a/b/linked-file", Kind::regularFile, symbolic},
        {"/a/b/linked-file", Kind::any, symbolic},
        {"/a/b/file", Kind::directory, folderCheck},
        {"/a/b/file/deeper", Kind::regularFile, folderCheck},
        {"/a/b", Kind::regularFile, fileCheck},
        {"/a/b/fifo", Kind::regularFile, fileCheck},
    };
    // The root carries a trailing slash while cases are appended to the bare root, so the check
    // must not depend on that slash; "-sibling/file" thereby names a sibling of the root.
    const SyncFolderRoot folder(root + QStringLiteral("/"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(outcome([&] { folder.verifyDescendant(root + QString::fromUtf8(c.relative), c.kind); }), c.expected);
    }
}

TEST_F(SyncFolderRootTest, AFolderSwappedForALinkAfterTheCheckIsNotFollowed) {
    const SyncFolderRoot folder(root);
    const QString file = root + QStringLiteral("/a/b/file");
    ASSERT_EQ(outcome([&] { folder.verifyDescendant(file, SyncFolderRoot::Kind::regularFile); }), QString());
    // After a passing check, a is moved away and replaced by a link to outside/.., which is the
    // temp folder, where b is created; root/a/b then resolves to a real folder outside the root,
    // and openParent must refuse the link instead of following it.
    ASSERT_TRUE(QDir().rename(root + QStringLiteral("/a"), root + QStringLiteral("/a-old")));
    link(outside + QStringLiteral("/.."), root + QStringLiteral("/a"));
    ASSERT_TRUE(QDir().mkpath(temp.path() + QStringLiteral("/b")));
    EXPECT_EQ(outcome([&] { (void)folder.openParent(file); }), symbolic);
}

TEST_F(SyncFolderRootTest, CreatingFoldersRefusesALinkOnTheWayAndMakesOwnerOnlyFolders) {
    SyncFolderRoot folder(root);
    // The link lies on the way to the new folder, so creation must stop there and leave nothing in
    // the folder it points to.
    EXPECT_EQ(outcome([&] { folder.createDirectories(root + QStringLiteral("/link/new")); }), symbolic);
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/new")));
    folder.createDirectories(root + QStringLiteral("/x/y"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(root + QStringLiteral("/x/y")).constData(), &status), 0);
    // Masks the file type bits away; the new folder must be exactly owner read, write and search.
    EXPECT_EQ(status.st_mode & 0777, 0700U);
}

} // namespace
} // namespace hortel::testing
