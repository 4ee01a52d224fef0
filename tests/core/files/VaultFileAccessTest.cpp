/*
 * Tests the file access used for vault files. Write puts the bytes into a temporary file beside
 * the target and then replaces the target, so a failure leaves the folder as it was. Created files
 * and folders come out owner-only, and only folders the caller owns are tightened. Directory
 * identities compare by the directory flag and both identifiers, and only an absent-item platform
 * error counts as missing. Reads pass through a coordinator that may hand over another path, and
 * each operation can be replaced by a function while the others keep their system defaults.
 */
#include "files/VaultFileAccess.h"

#include "FileTestSupport.h"
#include "files/SystemVaultFileCoordinator.h"
#include "model/HortelError.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace hortel {
namespace {

using testing::fileBytes;
using testing::folderEntries;
using testing::permissionBits;
using testing::platformErrno;
using testing::putFile;

class VaultFileAccessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString pathOf(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir_;
    VaultFileAccess access_;
};

// Runs the step with the umask given, so a file created wider than asked would show.
template <typename Step> void withUmask(mode_t mask, Step&& step) {
    // umask installs the new mask and returns the old one, which is put back once the step ends.
    const mode_t previous = ::umask(mask);
    step();
    ::umask(previous);
}

TEST_F(VaultFileAccessTest, WriteReplacesAnOpenFileWithExactBytesOwnerOnly) {
    const QString path = pathOf("vault.json");
    // The old file is longer and 0644, so leftover tail bytes or kept permissions would both show
    // after the write.
    putFile(path, "old content that is longer than the new one", 0644);
    // The explicit length keeps the NUL and the bytes after it.
    const QByteArray bytes("{\"a\":\"\xc3\xa4\"}\n\0tail", 15);

    withUmask(0, [&] { access_.write(bytes, path); });

    EXPECT_EQ(fileBytes(path), bytes);
    EXPECT_EQ(permissionBits(path), 0600u);
    // Only the target remains, so no temporary file is left beside it.
    EXPECT_EQ(folderEntries(dir_.path()), QStringList{QStringLiteral("vault.json")});
}

TEST_F(VaultFileAccessTest, WriteCreatesANewFileOwnerOnly) {
    const QString path = pathOf("new.json");
    withUmask(0, [&] { access_.write("x", path); });
    EXPECT_EQ(fileBytes(path), "x");
    EXPECT_EQ(permissionBits(path), 0600u);
}

TEST_F(VaultFileAccessTest, FailedWriteLeavesTheFolderAsItWas) {
    putFile(pathOf("file"), "old");
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("folder/inner")));
    const struct {
        const char* target;
        int error;
    } cases[] = {
        {"folder", EISDIR},            // a folder is never replaced by a file
        {"absent/vault.json", ENOENT}, // the target's folder does not exist
        {"file/vault.json", ENOTDIR},  // a path below a regular file
    };
    // Each target fails before anything changes: the folder keeps exactly its two entries, the
    // inner folder is untouched and the file keeps its bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(platformErrno([&] { access_.write("new", pathOf(c.target)); }), c.error) << c.target;
        EXPECT_EQ(folderEntries(dir_.path()), (QStringList{QStringLiteral("file"), QStringLiteral("folder")}))
            << c.target;
        EXPECT_EQ(folderEntries(pathOf("folder")), QStringList{QStringLiteral("inner")}) << c.target;
        EXPECT_EQ(fileBytes(pathOf("file")), "old") << c.target;
    }
}

TEST_F(VaultFileAccessTest, WriteThatFailsMidwayKeepsTheOldFileAndNoTemporary) {
    const QString path = pathOf("vault.json");
    putFile(path, "old");
    // A file size limit makes the write of the temporary file fail after it was created.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // A limit of 4 bytes is far below the 4096 bytes written, so writing the temporary file fails.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler are restored right after the step, before any expectation, so
    // later tests run normally.
    const int error = platformErrno([&] { access_.write(QByteArray(4096, 'n'), path); });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(fileBytes(path), "old");
    EXPECT_EQ(folderEntries(dir_.path()), QStringList{QStringLiteral("vault.json")});
}

TEST_F(VaultFileAccessTest, WriteIntoAReadOnlyFolderFails) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    const QString path = pathOf("vault.json");
    putFile(path, "old");
    // 0500 takes write rights from the folder, so nothing can be created or renamed in it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0500), 0);
    EXPECT_EQ(platformErrno([&] { access_.write("new", path); }), EACCES);
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0700);
    EXPECT_EQ(fileBytes(path), "old");
}

TEST_F(VaultFileAccessTest, CreateDirectoryMakesMissingParentsAndAcceptsAnExistingFolder) {
    const QString chain = pathOf("a/b/c");
    access_.createDirectory(chain);
    EXPECT_TRUE(QFileInfo(chain).isDir());
    // Calling again on an existing folder, and on the test folder itself, must succeed.
    access_.createDirectory(chain);
    access_.createDirectory(dir_.path());

    putFile(pathOf("file"), "x");
    // A regular file at the path gives EEXIST; a path running through that file gives ENOTDIR.
    EXPECT_EQ(platformErrno([&] { access_.createDirectory(pathOf("file")); }), EEXIST);
    EXPECT_EQ(platformErrno([&] { access_.createDirectory(pathOf("file/sub/deeper")); }), ENOTDIR);
}

TEST_F(VaultFileAccessTest, FoldersArePrivateAndOnlyOurOwnTargetFolderIsTightened) {
    withUmask(0, [&] { access_.createDirectory(pathOf("a/b/c")); });
    for (const char* made : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(permissionBits(pathOf(made)), 0700u) << made;

    // An existing folder of ours loses the rights of others; the folders above it stay as they are.
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("wide")));
    // 02775 adds the setgid bit and group write. Afterwards only 0700 is left.
    ASSERT_EQ(::chmod(QFile::encodeName(pathOf("wide")).constData(), 02775), 0);
    access_.createDirectory(pathOf("wide"));
    EXPECT_EQ(permissionBits(pathOf("wide")), 0700u);
    EXPECT_EQ(permissionBits(dir_.path()), 0755u);
    ASSERT_EQ(::chmod(QFile::encodeName(pathOf("a")).constData(), 0755), 0);
    // The folder a is ours but is not the target, so its 0755 stays while the new folder inside it
    // is made 0700.
    access_.createDirectory(pathOf("a/new"));
    EXPECT_EQ(permissionBits(pathOf("a")), 0755u);
    EXPECT_EQ(permissionBits(pathOf("a/new")), 0700u);

    // A folder of another user is never changed, even where we could.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder of another user";
    const QString theirs = pathOf("theirs");
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("theirs")));
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0755), 0);
    // The folder now belongs to another uid and gid than the test's own.
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    access_.createDirectory(theirs);
    EXPECT_EQ(permissionBits(theirs), 0755u);
}

TEST_F(VaultFileAccessTest, DirectoryIdentityTellsFoldersApart) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("one")));
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("two")));
    putFile(pathOf("file"), "x");
    ASSERT_TRUE(QFile::link(pathOf("one"), pathOf("link")));

    const VaultDirectoryIdentity one = access_.directoryIdentity(pathOf("one"));
    EXPECT_TRUE(one.isDirectory);
    // one/../one names the same folder by another path.
    EXPECT_TRUE(VaultDirectoryIdentity::sameDirectory(one, access_.directoryIdentity(pathOf("one/../one"))));
    EXPECT_FALSE(VaultDirectoryIdentity::sameDirectory(one, access_.directoryIdentity(pathOf("two"))));
    EXPECT_FALSE(access_.directoryIdentity(pathOf("file")).isDirectory);
    // A link to a folder is not taken for the folder.
    EXPECT_FALSE(access_.directoryIdentity(pathOf("link")).isDirectory);
    // An absent path fails with ENOENT instead of giving a non-folder identity.
    EXPECT_EQ(platformErrno([&] { access_.directoryIdentity(pathOf("absent")); }), ENOENT);
}

TEST(VaultDirectoryIdentity, SameDirectoryNeedsBothFoldersAndAllIdentifiers) {
    // The identity is built from the directory flag and two optional identifiers. sameDirectory
    // needs the flag on both sides and both identifiers present and equal.
    const VaultDirectoryIdentity full{true, 7, 3};
    const struct {
        VaultDirectoryIdentity other;
        bool same;
    } cases[] = {
        {{true, 7, 3}, true},
        {{true, 8, 3}, false},
        {{true, 7, 4}, false},
        {{false, 7, 3}, false},
        {{true, std::nullopt, 3}, false},
        {{true, 7, std::nullopt}, false},
    };
    for (const auto& c : cases) {
        // Both argument orders are checked, so the comparison is symmetric in every case.
        EXPECT_EQ(VaultDirectoryIdentity::sameDirectory(full, c.other), c.same);
        EXPECT_EQ(VaultDirectoryIdentity::sameDirectory(c.other, full), c.same);
    }
    const VaultDirectoryIdentity noFileID{true, std::nullopt, 3};
    // An identity with a missing identifier matches nothing, not even itself.
    EXPECT_FALSE(VaultDirectoryIdentity::sameDirectory(noFileID, noFileID));
}

TEST(VaultFileAccessIsMissing, OnlyAPlatformErrorForAnAbsentItemMeansMissing) {
    const QString path = QStringLiteral("/x");
    EXPECT_TRUE(VaultFileAccess::isMissing(PlatformFileError(ENOENT, path, "open")));
    // A path below a regular file is not a file that does not exist yet, but a failure to report.
    for (const int other : {ENOTDIR, EACCES, EISDIR, EINVAL, ELOOP, EIO, ETIMEDOUT})
        EXPECT_FALSE(VaultFileAccess::isMissing(PlatformFileError(other, path, "open"))) << other;
    EXPECT_FALSE(VaultFileAccess::isMissing(HortelError::invalidBackup()));
    // The message text does not count; only the error type and its code do.
    EXPECT_FALSE(VaultFileAccess::isMissing(std::runtime_error("No such file or directory")));
}

// Hands the accessor another path than the one asked for, and records the options.
class RedirectingCoordinator : public VaultFileCoordinating {
public:
    explicit RedirectingCoordinator(QString target) : target_(std::move(target)) {}
    // Records the options so that the test can check how read asked for the file.
    QByteArray reading(const QString&, ReadingOptions options, const ReadingAccessor& accessor) override {
        options_ = options;
        return accessor(target_);
    }
    void writing(const QString&, const WritingAccessor& accessor) override { accessor(target_); }
    ReadingOptions options_;

private:
    QString target_;
};

TEST_F(VaultFileAccessTest, ReadUsesThePathTheCoordinatorHandsOver) {
    putFile(pathOf("asked"), "asked");
    putFile(pathOf("handed"), "handed");
    const auto coordinator = std::make_shared<RedirectingCoordinator>(pathOf("handed"));
    const VaultFileAccess access(coordinator);
    // read reads the handed path, not the asked one, and asks to read without changes.
    EXPECT_EQ(access.read(pathOf("asked")), "handed");
    EXPECT_EQ(coordinator->options_,
              VaultFileCoordinating::ReadingOptions(VaultFileCoordinating::ReadingOption::withoutChanges));
    // readAlreadyCoordinated skips the coordinator and reads the asked path.
    EXPECT_EQ(access.readAlreadyCoordinated(pathOf("asked")), "asked");
}

TEST_F(VaultFileAccessTest, DefaultReadIsBoundedAndReportsMissingFiles) {
    putFile(pathOf("vault.json"), "content");
    EXPECT_EQ(access_.read(pathOf("vault.json")), "content");
    putFile(pathOf("empty"), "");
    // An empty file is refused with a HortelError instead of being read as empty bytes.
    EXPECT_THROW(access_.read(pathOf("empty")), HortelError);
    try {
        access_.read(pathOf("absent"));
        ADD_FAILURE() << "a missing file was read";
    } catch (const std::exception& error) {
        EXPECT_TRUE(VaultFileAccess::isMissing(error));
    }
}

TEST_F(VaultFileAccessTest, ReplacedOperationsAreUsedAndFailuresPassUnchanged) {
    QByteArray written;
    // The coordinator, read and write are passed in that order; nullptr keeps the system
    // coordinator, and the replaced read always throws.
    const VaultFileAccess access(
        nullptr, [](const QString&) -> QByteArray { throw HortelError::cryptoFailed(); },
        [&](const QByteArray& bytes, const QString&) { written = bytes; });
    putFile(pathOf("vault.json"), "content");
    try {
        access.read(pathOf("vault.json"));
        ADD_FAILURE() << "the replaced read was not used";
    } catch (const HortelError& error) {
        EXPECT_EQ(error, HortelError::cryptoFailed());
    }
    access.write("memory", pathOf("vault.json"));
    EXPECT_EQ(written, "memory");
    // The replaced write took the bytes, and the file on disk kept its old content.
    EXPECT_EQ(fileBytes(pathOf("vault.json")), "content");
    // The operations left out keep their system defaults.
    EXPECT_NE(dynamic_cast<SystemVaultFileCoordinator*>(access.coordinator.get()), nullptr);
    access.createDirectory(pathOf("made"));
    EXPECT_TRUE(access.directoryIdentity(pathOf("made")).isDirectory);
}

} // namespace
} // namespace hortel
