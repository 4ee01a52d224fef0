/*
 * Tests that CloudKitCipherAsset writes cipher bytes into a fresh folder under a given root,
 * refuses sizes outside its bound before creating anything, and removes that folder exactly once,
 * by removeAfterCompletion() or by its destructor. The fixture lists the root's entries and reads
 * permission bits so each test can see what stays on disk.
 */
#include "cloudkit/CloudKitCipherAsset.h"
#include "cloudkit/CloudKitCipherError.h"
#include "cloudkit/CloudKitCipherRecords.h"
#include "files/PlatformFileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace hortel {
namespace {

class CloudKitCipherAssetTest : public ::testing::Test {
protected:
    // Lists every child of the root except . and .., hidden entries included.
    QStringList entries() const { return QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
    static mode_t modeOf(const QString& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        // lstat reports the entry itself rather than a link target, and the 07777 mask keeps
        // permission, setuid, setgid and sticky bits while dropping the file type.
        return status.st_mode & 07777;
    }

    QTemporaryDir root;
};

TEST_F(CloudKitCipherAssetTest, WritesTheBytesIntoAnOwnerOnlyFileOfItsOwnFolder) {
    // 6'291'456 bytes is 6 MiB, the largest size accepted; one byte more is refused in the next
    // test.
    const QByteArray bytes(6'291'456, 'x');
    CloudKitCipherAsset asset(bytes, root.path());
    EXPECT_TRUE(QFileInfo(asset.directory()).fileName().startsWith(QStringLiteral("vault-cipher-")));
    EXPECT_EQ(QFileInfo(asset.directory()).absolutePath(), QFileInfo(root.path()).absoluteFilePath());
    EXPECT_EQ(asset.path(), asset.directory() + QStringLiteral("/cipher.asset"));
    EXPECT_EQ(modeOf(asset.directory()), mode_t(0700));
    EXPECT_EQ(modeOf(asset.path()), mode_t(0600));
    QFile file(asset.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(CloudKitCipherAssetTest, RefusesEmptyAndOversizedBytesWithoutTouchingTheDisk) {
    // Both the empty size and 6 MiB plus one throw bounds, and the final check shows no folder was
    // left behind.
    for (qsizetype size : {qsizetype(0), qsizetype(6'291'457)}) {
        try {
            CloudKitCipherAsset asset(QByteArray(size, 'x'), root.path());
            ADD_FAILURE() << size;
        } catch (const CloudKitCipherError& error) {
            EXPECT_EQ(error, CloudKitCipherError::bounds()) << size;
        }
    }
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(CloudKitCipherAssetTest, MissingRootIsThePlatformsError) {
    // A root that does not exist surfaces as the platform's file error, not as a cipher error.
    EXPECT_THROW(CloudKitCipherAsset(QByteArray("x"), root.filePath(QStringLiteral("missing"))), PlatformFileError);
}

TEST_F(CloudKitCipherAssetTest, EveryAssetHasItsOwnFolder) {
    CloudKitCipherAsset first(QByteArray("same"), root.path());
    CloudKitCipherAsset second(QByteArray("same"), root.path());
    EXPECT_NE(first.directory(), second.directory());
    EXPECT_EQ(entries().size(), 2);
}

TEST_F(CloudKitCipherAssetTest, RemovalHappensOnceWhicheverWayComesFirst) {
    {
        CloudKitCipherAsset asset(QByteArray("bytes"), root.path());
        asset.removeAfterCompletion();
        EXPECT_TRUE(entries().isEmpty());
        // Someone else now takes the name: a second removal must not touch it.
        ASSERT_TRUE(QDir(root.path()).mkdir(QFileInfo(asset.directory()).fileName()));
        asset.removeAfterCompletion();
    }
    EXPECT_EQ(entries().size(), 1);
}

TEST_F(CloudKitCipherAssetTest, DroppedAssetRemovesItsFolderAndAFolderGoneByHandIsNoError) {
    { CloudKitCipherAsset asset(QByteArray("bytes"), root.path()); }
    EXPECT_TRUE(entries().isEmpty());
    CloudKitCipherAsset asset(QByteArray("bytes"), root.path());
    // The folder is deleted behind the asset's back; removeAfterCompletion must still not throw.
    ASSERT_TRUE(QDir(asset.directory()).removeRecursively());
    asset.removeAfterCompletion();
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(CloudKitCipherAssetTest, CopiesOfAnUploadShareTheOneFile) {
    // Copying the upload copies the shared_ptr, so removal through the copy deletes the one file
    // the original points to.
    CloudKitCipherUpload upload{{}, std::make_shared<CloudKitCipherAsset>(QByteArray("bytes"), root.path())};
    const CloudKitCipherUpload copy = upload;
    copy.asset->removeAfterCompletion();
    EXPECT_FALSE(QFile::exists(upload.asset->path()));
}

} // namespace
} // namespace hortel
