/*
 * Tests readAlreadyCoordinated, the size-bounded file read used when loading vaults. Files of 1 to
 * maximumFileBytes bytes come back unchanged, and empty or oversized files throw
 * HortelError::invalidBackup. Whatever the platform refuses throws PlatformFileError with its
 * errno, so a missing file (ENOENT) can be told apart from a folder, FIFO, device, symbolic link
 * or unreadable file. Each test writes into its own temporary directory.
 */
#include "files/PlatformFileError.h"
#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace hortel {
namespace {

using VaultEnvelopeValidation::maximumFileBytes;
using VaultEnvelopeValidation::readAlreadyCoordinated;

class BoundedRead : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    QString writeFile(const char* name, const QByteArray& bytes) const {
        const QString target = path(name);
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return target;
    }

    // Returns the errno carried by the PlatformFileError. If nothing is thrown, it records a
    // failure and returns 0; any other exception escapes the test.
    static int errnoOf(const QString& target) {
        try {
            readAlreadyCoordinated(target);
        } catch (const PlatformFileError& error) {
            return error.errorNumber();
        }
        ADD_FAILURE() << "no platform error for " << target.toStdString();
        return 0;
    }

    QTemporaryDir dir_;
};

TEST_F(BoundedRead, ReadsFilesUpToTheBoundExactly) {
    for (const qsizetype size : {qsizetype(1), qsizetype(4096), qsizetype(maximumFileBytes)}) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(i * 31 + 7);
        EXPECT_EQ(readAlreadyCoordinated(writeFile("file", bytes)), bytes) << size;
    }
}

TEST_F(BoundedRead, RejectsEmptyAndOversizedFilesAsInvalidBackup) {
    EXPECT_THROW(readAlreadyCoordinated(writeFile("empty", {})), HortelError);
    EXPECT_THROW(readAlreadyCoordinated(writeFile("big", QByteArray(maximumFileBytes + 1, 'x'))), HortelError);
    try {
        readAlreadyCoordinated(writeFile("empty", {}));
    } catch (const HortelError& error) {
        EXPECT_EQ(error, HortelError::invalidBackup());
    }
}

TEST_F(BoundedRead, MissingFileIsReportedAsMissing) {
    EXPECT_EQ(errnoOf(path("absent")), ENOENT);
    // A path below a missing folder must also report ENOENT, not ENOTDIR.
    EXPECT_EQ(errnoOf(path("absent/below")), ENOENT);
}

TEST_F(BoundedRead, FoldersFifosAndLinksAreErrorsNotMissingAndNeverBlock) {
    // A FIFO without a writer would block a plain open or read forever.
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString target = writeFile("target", "content");
    const QString link = path("link");
    // The link points at a readable regular file, yet reading through it must still fail.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

    for (const QString& special : {dir_.path(), fifo, QStringLiteral("/dev/null"), link}) {
        const int error = errnoOf(special);
        EXPECT_NE(error, 0) << special.toStdString();
        EXPECT_NE(error, ENOENT) << special.toStdString();
        EXPECT_NE(error, ENOTDIR) << special.toStdString();
    }
    // A folder is reported specifically as EISDIR.
    EXPECT_EQ(errnoOf(dir_.path()), EISDIR);
}

TEST_F(BoundedRead, UnreadableFileGivesThePlatformError) {
    // Permission bits do not stop root, so the check could not fail there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString target = writeFile("locked", "content");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0), 0);
    EXPECT_EQ(errnoOf(target), EACCES);
}

} // namespace
} // namespace hortel
