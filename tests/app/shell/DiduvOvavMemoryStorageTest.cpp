/*
 * Tests the in-memory file storage behind the demo's vault access. It accepts writes only to the
 * vault file and to rescue copies named prefix, a 36-character UUID and ".json" in the space
 * folder. It keeps at most one rescue copy and confines every operation to its root after path
 * normalization. Writes are bounded by the envelope limit, and the save lock is held in memory.
 * Failures are compared as errno and operation pairs captured by platformFailure, and slotCount
 * gives how many files the storage holds.
 */
#include "shell/DiduvOvavMemoryStorage.h"

#include "files/PlatformFileError.h"
#include "foundation/UuidText.h"
#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace hortel {
namespace {

const QString root = QStringLiteral("/memory/isolated-root");
const QString spaceFolder = root + QStringLiteral("/Space");
const QString vaultFile = spaceFolder + QStringLiteral("/vault.json");
const QString prefix = QStringLiteral("Rescue-");

// Builds a rescue-style path directly in the space folder around any middle part, so tests can
// vary just the part meant to be a UUID.
QString rescueName(const QString& middle) {
    return spaceFolder + QLatin1Char('/') + prefix + middle + QStringLiteral(".json");
}

QString newRescueName() {
    return rescueName(uuidText(QUuid::createUuid()));
}

// The errno and operation of the PlatformFileError the call throws; (0, "") when it throws nothing of that kind.
std::pair<int, QString> platformFailure(const std::function<void()>& call) {
    try {
        call();
    } catch (const PlatformFileError& error) {
        return {error.errorNumber(), error.operation()};
    } catch (...) {
        // Any other exception maps to (-1, "other error"), which matches none of the expected
        // pairs, so it fails the comparison instead of escaping the test.
        return {-1, QStringLiteral("other error")};
    }
    return {0, QString()};
}

// Outside paths are refused at open with EACCES. Names inside the root that are neither the vault
// file nor a rescue copy are refused at write with EACCES. Absent files report ENOENT at open.
const std::pair<int, QString> outsideRoot{EACCES, QStringLiteral("open")};
const std::pair<int, QString> notOurs{EACCES, QStringLiteral("write")};
const std::pair<int, QString> missing{ENOENT, QStringLiteral("open")};

class DiduvOvavMemoryStorageTest : public ::testing::Test {
protected:
    // Each test gets a fresh storage, and access() supplies the file operations the tests
    // exercise.
    std::shared_ptr<DiduvOvavMemoryStorage> storage = DiduvOvavMemoryStorage::make(root, vaultFile, prefix);
    VaultFileAccess files = storage->access();
};

TEST_F(DiduvOvavMemoryStorageTest, FreshStorageHoldsNothing) {
    EXPECT_EQ(storage->slotCount(), 0);
    EXPECT_EQ(platformFailure([&] { files.read(vaultFile); }), missing);
    EXPECT_TRUE(VaultFileAccess::isMissing(PlatformFileError(ENOENT, vaultFile, QStringLiteral("open"))));
}

TEST_F(DiduvOvavMemoryStorageTest, VaultFileRoundTripsThroughTheCoordinatedRead) {
    files.write("envelope", vaultFile);
    EXPECT_EQ(files.read(vaultFile), QByteArray("envelope"));
    // "." and ".." segments are normalized, so this path reaches the same vault file.
    EXPECT_EQ(files.readAlreadyCoordinated(spaceFolder + QStringLiteral("/./x/../vault.json")), QByteArray("envelope"));
    EXPECT_EQ(storage->slotCount(), 1);
    // Overwriting the vault file reuses its slot rather than adding one.
    files.write("second", vaultFile);
    EXPECT_EQ(files.read(vaultFile), QByteArray("second"));
    EXPECT_EQ(storage->slotCount(), 1);
}

TEST_F(DiduvOvavMemoryStorageTest, OnlyTheLatestRescueCopyRemains) {
    const QString first = newRescueName();
    const QString second = newRescueName();
    files.write("old", first);
    EXPECT_EQ(storage->slotCount(), 1);
    files.write("vault", vaultFile);
    EXPECT_EQ(storage->slotCount(), 2);
    EXPECT_EQ(files.read(first), QByteArray("old"));

    // Writing a second rescue copy replaces the first. The count stays at two (vault plus one
    // copy) and the first name reads as missing.
    files.write("older", second);
    EXPECT_EQ(storage->slotCount(), 2);
    EXPECT_EQ(files.read(second), QByteArray("older"));
    EXPECT_EQ(platformFailure([&] { files.read(first); }), missing);
}

TEST_F(DiduvOvavMemoryStorageTest, WritesOtherThanTheVaultFileAndAWellNamedRescueCopyAreRefused) {
    const QString uuid = uuidText(QUuid::createUuid());
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"empty middle", rescueName(QString())},
        {"middle one character short", rescueName(uuid.left(35))},
        {"middle one character long", rescueName(uuid + QLatin1Char('0'))},
        {"braced UUID", rescueName(QLatin1Char('{') + uuid + QLatin1Char('}'))},
        {"no .json ending", spaceFolder + QLatin1Char('/') + prefix + uuid},
        {"no prefix", spaceFolder + QLatin1Char('/') + uuid + QStringLiteral(".json")},
        {"rescue name in a subfolder", spaceFolder + QStringLiteral("/sub/") + prefix + uuid + QStringLiteral(".json")},
        {"rescue name in the root", root + QLatin1Char('/') + prefix + uuid + QStringLiteral(".json")},
        {"another file beside the vault file", spaceFolder + QStringLiteral("/notes.json")},
        {"the root itself", root},
    };
    // Each name differs from the rescue pattern in one detail (35 or 37 characters, braces, no
    // extension, no prefix, wrong folder) or is simply another file. Every one is refused at
    // write.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platformFailure([&] { files.write("x", c.path); }), notOurs);
    }
    // No refused write left a slot behind.
    EXPECT_EQ(storage->slotCount(), 0);
    // The same names with a lower-case UUID are still copies: the store's parser reads either case.
    files.write("x", rescueName(uuid.toLower()));
    EXPECT_EQ(storage->slotCount(), 1);
}

TEST_F(DiduvOvavMemoryStorageTest, EveryOperationIsConfinedToTheRoot) {
    files.write("vault", vaultFile);
    // One byte past the envelope limit, which inside the root raises a HortelError, as the size
    // test below shows.
    const QByteArray tooLarge(VaultEnvelopeValidation::maximumFileBytes + 1, 'x');
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"dot-dot out of the root", spaceFolder + QStringLiteral("/../../elsewhere/Space/vault.json")},
        {"dot-dot to a rescue name outside",
         root + QStringLiteral("/../") + prefix + uuidText(QUuid::createUuid()) + QStringLiteral(".json")},
        {"sibling extending the root's name", root + QStringLiteral("-evil/Space/vault.json")},
        {"parent of the root", QStringLiteral("/memory")},
        {"system file", QStringLiteral("/etc/passwd")},
        {"relative path", QStringLiteral("isolated-root/Space/vault.json")},
        {"not a file location", QStringLiteral("https://example.com") + vaultFile},
        {"empty", QString()},
    };
    // Every operation refuses each path with EACCES at open. This includes root + "-evil", which
    // only shares the root's text, and paths that climb out with "..".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platformFailure([&] { files.read(c.path); }), outsideRoot);
        EXPECT_EQ(platformFailure([&] { files.write("x", c.path); }), outsideRoot);
        // The size bound is checked only inside the root.
        EXPECT_EQ(platformFailure([&] { files.write(tooLarge, c.path); }), outsideRoot);
        EXPECT_EQ(platformFailure([&] { files.createDirectory(c.path); }), outsideRoot);
        EXPECT_EQ(platformFailure([&] { files.directoryIdentity(c.path); }), outsideRoot);
        EXPECT_EQ(platformFailure([&] { files.lock(c.path, LockWait::waiting); }), outsideRoot);
        EXPECT_EQ(platformFailure([&] { files.lock(c.path, LockWait::never); }), outsideRoot);
    }
    // The refused operations left the vault file and the slot count unchanged.
    EXPECT_EQ(files.read(vaultFile), QByteArray("vault"));
    EXPECT_EQ(storage->slotCount(), 1);
}

TEST_F(DiduvOvavMemoryStorageTest, EveryFolderInsideTheRootExistsWithoutIdentity) {
    // The root itself, the space folder and a nested path with a trailing slash all work. Creating
    // folders adds no slots, as the final count of zero shows.
    for (const QString& path : {root, spaceFolder, root + QStringLiteral("/a/b/")}) {
        SCOPED_TRACE(path.toStdString());
        files.createDirectory(path);
        const VaultDirectoryIdentity identity = files.directoryIdentity(path);
        EXPECT_TRUE(identity.isDirectory);
        // In-memory folders report being directories but carry no file or volume identifier.
        EXPECT_FALSE(identity.fileID);
        EXPECT_FALSE(identity.volumeID);
    }
    // Reading a folder as a file reports ENOENT, not a refusal.
    EXPECT_EQ(platformFailure([&] { files.read(root); }), missing);
    EXPECT_EQ(storage->slotCount(), 0);
}

TEST_F(DiduvOvavMemoryStorageTest, WritesAreBoundedByTheEnvelopeLimit) {
    const QByteArray largest(VaultEnvelopeValidation::maximumFileBytes, 'x');
    files.write(largest, vaultFile);
    EXPECT_EQ(files.read(vaultFile).size(), largest.size());

    // An oversized write throws HortelError rather than PlatformFileError. It leaves the stored
    // vault at its earlier size, and the rescue write stores nothing.
    EXPECT_THROW(files.write(largest + 'x', vaultFile), HortelError);
    EXPECT_THROW(files.write(largest + 'x', newRescueName()), HortelError);
    EXPECT_EQ(storage->slotCount(), 1);
    EXPECT_EQ(files.read(vaultFile).size(), largest.size());
}

TEST_F(DiduvOvavMemoryStorageTest, ClearDropsBothFiles) {
    const QString rescue = newRescueName();
    files.write("old", rescue);
    files.write("vault", vaultFile);
    // clear empties both the vault slot and the rescue slot.
    storage->clear();
    EXPECT_EQ(storage->slotCount(), 0);
    EXPECT_EQ(platformFailure([&] { files.read(vaultFile); }), missing);
    EXPECT_EQ(platformFailure([&] { files.read(rescue); }), missing);
}

TEST_F(DiduvOvavMemoryStorageTest, TheSaveLockIsHeldInMemory) {
    {
        const auto held = files.lock(vaultFile, LockWait::waiting);
        // While the lock is held, a waiting attempt fails at once with EDEADLK instead of
        // blocking, and a non-waiting attempt returns null.
        EXPECT_EQ(platformFailure([&] { files.lock(vaultFile, LockWait::waiting); }).first, EDEADLK);
        EXPECT_EQ(files.lock(vaultFile, LockWait::never), nullptr);
    }
    // Leaving the scope released the lock, so both modes succeed again. Locks occupy no slots.
    EXPECT_NE(files.lock(vaultFile, LockWait::never), nullptr);
    EXPECT_NE(files.lock(vaultFile, LockWait::waiting), nullptr);
    EXPECT_EQ(storage->slotCount(), 0);
}

TEST_F(DiduvOvavMemoryStorageTest, TheFileAccessKeepsTheStorageAlive) {
    const std::weak_ptr<DiduvOvavMemoryStorage> weak = storage;
    // Dropping the test's pointer leaves the storage alive through the access object, so reads and
    // writes still work and the weak pointer has not expired.
    storage.reset();
    files.write("vault", vaultFile);
    EXPECT_EQ(files.read(vaultFile), QByteArray("vault"));
    EXPECT_FALSE(weak.expired());
}

} // namespace
} // namespace hortel
