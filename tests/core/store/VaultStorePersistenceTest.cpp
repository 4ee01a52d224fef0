/*
 * Tests the save path of VaultStore::persist: it compares the file on disk with the expected
 * predecessor bytes, writes a rescue copy of the old file, then writes the vault file, all under
 * the vault file lock. It also covers the size limit, envelope validation, session checks and the
 * stage each failure names. The first fixture runs on in-memory MemoryFileAccess, whose failAt and
 * setBeforeStep hooks inject failures and locks between single file steps. The second runs in a
 * temporary directory with the default file access and a flock on a lock file, and checks
 * permissions, rescue names and the startup sweep of leftover temporary files.
 */
#include "core/store/StoreTestSupport.h"

#include "core/files/FileTestSupport.h"
#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"

#include "foundation/Json.h"
#include "foundation/UuidText.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace hortel::testing {
namespace {

using State = VaultStore::State;
using FileStep = MemoryFileAccess::Step;

class VaultStorePersistenceTest : public StoreFixture {
protected:
    // Collects every in-memory path starting with folder, a slash and the product's rescue prefix;
    // the tests count these to see whether persist left a rescue copy of the old vault file.
    QStringList rescueCopies() const {
        QStringList found;
        for (const QString& path : files.paths())
            if (path.startsWith(folder + QLatin1Char('/') +
                                VaultProductConfiguration::morvane().legacyNames().rescuePrefix))
                found << path;
        return found;
    }
};

// What lies at vaultPath before the save: nothing, the bytes the caller expects, or different
// bytes.
enum class Disk { none, same, other };
// Whether the caller passes the expected predecessor bytes or nullopt.
enum class Expect { none, same };
enum class Outcome { written, changedVault };

struct PersistCase {
    const char* name;
    Disk disk;
    Expect expected;
    bool explicitRestore;
    Outcome outcome;
};

TEST_F(VaultStorePersistenceTest, ComparesTheFileOnDiskWithTheExpectedPredecessor) {
    // The rule these rows pin down: without explicitRestore, the write goes ahead only when disk
    // and expectation agree (both absent, or equal bytes); with explicitRestore, it goes ahead
    // whatever lies on disk.
    const PersistCase cases[] = {
        {"created", Disk::none, Expect::none, false, Outcome::written},
        {"file appeared meanwhile", Disk::other, Expect::none, false, Outcome::changedVault},
        {"file vanished", Disk::none, Expect::same, false, Outcome::changedVault},
        {"file changed", Disk::other, Expect::same, false, Outcome::changedVault},
        {"equal predecessor", Disk::same, Expect::same, false, Outcome::written},
        {"restore over a foreign file", Disk::other, Expect::same, true, Outcome::written},
        {"restore over nothing", Disk::none, Expect::same, true, Outcome::written},
    };
    for (const PersistCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty files, so rescue copies from earlier cases are not counted.
        files = MemoryFileAccess();
        const QByteArray expectedBytes = sampleEnvelopeBytes();
        // Two separate sample envelopes stand for the expected and the foreign file; the "other"
        // rows rely on their bytes differing.
        const QByteArray foreignBytes = sampleEnvelopeBytes();
        if (c.disk != Disk::none)
            files.put(vaultPath, c.disk == Disk::same ? expectedBytes : foreignBytes);
        // Captured to check that a refused save leaves the disk as it was, and that a rescue copy
        // holds exactly these bytes.
        const std::optional<QByteArray> before = files.file(vaultPath);
        const auto store = makeStore();
        // Starting in setup lets the test see the state move to locked after a write and stay put
        // after a refusal.
        VaultStoreTestAccess::setState(*store, State::setup);
        const VaultEnvelope envelope = sampleEnvelope();
        const std::optional<QByteArray> expected =
            c.expected == Expect::same ? std::optional(expectedBytes) : std::nullopt;

        // A refusal happens before any file step that changes anything: the vault file, rescue
        // copies, state and authenticated data are all untouched.
        if (c.outcome == Outcome::changedVault) {
            const auto error = thrownBy<HortelError>(
                [&] { store->persist(envelope, expected, c.explicitRestore, std::nullopt, false, std::nullopt); });
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, HortelError::changedVault());
            EXPECT_EQ(files.file(vaultPath), before);
            EXPECT_TRUE(rescueCopies().isEmpty());
            EXPECT_EQ(store->state(), State::setup);
            EXPECT_FALSE(VaultStoreTestAccess::authenticatedData(*store));
            continue;
        }
        // The fourth argument, the source bytes, is nullopt here, so persist encodes the envelope
        // itself; the fifth argument stays false in every test of this file.
        store->persist(envelope, expected, c.explicitRestore, std::nullopt, false, std::nullopt);
        // With no source bytes the file receives prettyEncoded(envelope), and the store keeps the
        // same bytes as its authenticated data.
        const QByteArray written = VaultStore::prettyEncoded(envelope);
        EXPECT_EQ(files.file(vaultPath), written);
        EXPECT_EQ(VaultStoreTestAccess::authenticatedData(*store), written);
        EXPECT_EQ(store->state(), State::locked);
        const QStringList rescues = rescueCopies();
        // A rescue copy exists exactly when a file was there before; a first save over nothing
        // makes none.
        if (before) {
            ASSERT_EQ(rescues.size(), 1);
            EXPECT_EQ(files.file(rescues.first()), before) << "the rescue copy is the old file, byte for byte";
        } else {
            EXPECT_TRUE(rescues.isEmpty());
        }
    }
}

// Empty bytes and maximumFileBytes + 1 bytes both fail while reading the predecessor, even though
// the expected bytes equal what is on disk, so the mismatch check is not what refuses them.
TEST_F(VaultStorePersistenceTest, UnreadablePredecessorNamesItsStageAndNothingIsWritten) {
    struct Case {
        const char* name;
        QByteArray onDisk;
    } cases[] = {{"empty", QByteArray()},
                 {"oversized", QByteArray(VaultEnvelopeValidation::maximumFileBytes + 1, 'x')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files.put(vaultPath, c.onDisk);
        const auto store = makeStore();
        const auto failure = thrownBy<VaultAccessFailure>(
            [&] { store->persist(sampleEnvelope(), c.onDisk, false, std::nullopt, false, std::nullopt); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->stage(), QStringLiteral("Speichern: lokalen Vorgänger lesen"));
        EXPECT_EQ(failure->url(), vaultPath);
        // The unreadable file is left in place and no rescue copy is made.
        EXPECT_EQ(files.file(vaultPath), c.onDisk);
        EXPECT_TRUE(rescueCopies().isEmpty());
    }
}

// Source bytes of exactly maximumFileBytes are accepted; one byte more is invalidBackup. The
// source here is all spaces and still gets written, so the limit is checked on the bytes handed
// in.
TEST_F(VaultStorePersistenceTest, SizeLimitIsInclusive) {
    const auto store = makeStore();
    const VaultEnvelope envelope = sampleEnvelope();
    QByteArray largest(VaultEnvelopeValidation::maximumFileBytes, ' ');
    store->persist(envelope, std::nullopt, false, largest, false, std::nullopt);
    EXPECT_EQ(files.file(vaultPath)->size(), VaultEnvelopeValidation::maximumFileBytes);

    const QByteArray tooLarge(VaultEnvelopeValidation::maximumFileBytes + 1, ' ');
    const auto error =
        thrownBy<HortelError>([&] { store->persist(envelope, largest, false, tooLarge, false, std::nullopt); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, HortelError::invalidBackup());
    EXPECT_EQ(files.file(vaultPath)->size(), VaultEnvelopeValidation::maximumFileBytes);
}

TEST_F(VaultStorePersistenceTest, SourceBytesAreWrittenAsGivenAndInvalidEnvelopesRefused) {
    const auto store = makeStore();
    // Compact JSON handed in as source bytes lands on disk as given, not re-encoded in the pretty
    // form.
    const QByteArray source = json::compact(sampleEnvelope().toJson());
    store->persist(sampleEnvelope(), std::nullopt, false, source, false, std::nullopt);
    EXPECT_EQ(files.file(vaultPath), source);

    // An envelope the validation refuses is invalidBackup even with a matching predecessor, and
    // the file keeps the earlier source bytes.
    const VaultEnvelope invalid(1, randomBase64(31), 600000, CipherText{randomBase64(60).toLatin1()},
                                CipherText{randomBase64(64).toLatin1()});
    const auto error =
        thrownBy<HortelError>([&] { store->persist(invalid, source, false, std::nullopt, false, std::nullopt); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, HortelError::invalidBackup());
    EXPECT_EQ(files.file(vaultPath), source);
}

// The first write persist makes is the rescue copy and the second the vault file, the same order
// the lock test records.
TEST_F(VaultStorePersistenceTest, FailedWritesKeepWhatWasThere) {
    struct Case {
        const char* name;
        int failingWrite; // 1: the rescue copy, 2: the vault file
        bool rescueSurvives;
    } cases[] = {{"rescue copy fails", 1, false}, {"vault write fails", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files = MemoryFileAccess();
        const QByteArray old = sampleEnvelopeBytes();
        files.put(vaultPath, old);
        const auto store = makeStore();
        // The old bytes become the session's authenticated data, so the test can see they are not
        // replaced when a write fails.
        VaultStoreTestAccess::openSession(*store, VaultPayload(), old);
        files.failAt(FileStep::write, c.failingWrite);
        const auto failure =
            thrownBy<VaultAccessFailure>([&] { store->persist(sampleEnvelope(), old, false, {}, false, {}); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->stage(), QStringLiteral("Verschlüsselte Datei schreiben"));
        // Whichever write fails, the vault file and the authenticated data keep the old bytes.
        EXPECT_EQ(files.file(vaultPath), old);
        EXPECT_EQ(VaultStoreTestAccess::authenticatedData(*store), old);
        if (c.rescueSurvives) {
            ASSERT_EQ(rescueCopies().size(), 1);
            EXPECT_EQ(failure->url(), vaultPath);
            EXPECT_EQ(files.file(rescueCopies().first()), old);
        } else {
            EXPECT_TRUE(rescueCopies().isEmpty());
            // When the rescue write fails, the failure names a path in the folder other than the
            // vault file and no rescue copy remains.
            EXPECT_TRUE(failure->url().startsWith(folder + QLatin1Char('/')));
            EXPECT_NE(failure->url(), vaultPath);
        }
    }
}

// A failed directory creation names the folder as url and its own stage, and no file at all is
// created.
TEST_F(VaultStorePersistenceTest, FolderThatCannotBeCreatedIsReported) {
    const auto store = makeStore();
    files.failAt(FileStep::createDirectory, 1);
    const auto failure =
        thrownBy<VaultAccessFailure>([&] { store->persist(sampleEnvelope(), {}, false, {}, false, {}); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage(), QStringLiteral("Speichern: lokalen Ordner vorbereiten"));
    EXPECT_EQ(failure->url(), folder);
    EXPECT_TRUE(files.paths().isEmpty());
}

// Given a session ID, persist notices a lock that arrives between file steps and throws
// sessionChanged instead of going on.
TEST_F(VaultStorePersistenceTest, ASessionEndedBetweenStepsStopsTheWrite) {
    const QByteArray old = sampleEnvelopeBytes();
    files.put(vaultPath, old);
    const auto store = makeStore();
    VaultStoreTestAccess::openSession(*store, VaultPayload(), old);
    const QUuid session = store->sessionID();

    // A lock that lands while the predecessor is being read.
    files.setBeforeStep([&](FileStep step, const QString&) {
        if (step == FileStep::read)
            store->lock();
    });
    const auto error = thrownBy<HortelError>([&] { store->persist(sampleEnvelope(), old, false, {}, false, session); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, HortelError::sessionChanged());
    EXPECT_EQ(files.file(vaultPath), old);
    EXPECT_TRUE(rescueCopies().isEmpty());

    // A lock that lands while the rescue copy is written: the vault file stays.
    files.setBeforeStep([&](FileStep step, const QString& path) {
        if (step == FileStep::write && path != vaultPath)
            store->lock();
    });
    // Read after the first lock, so the second call starts from the store's current ID.
    const QUuid next = store->sessionID();
    const auto second = thrownBy<HortelError>([&] { store->persist(sampleEnvelope(), old, false, {}, false, next); });
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, HortelError::sessionChanged());
    EXPECT_EQ(files.file(vaultPath), old);
    // The rescue copy already written stays, but the vault file is never reached.
    EXPECT_EQ(rescueCopies().size(), 1);
}

// Both stores hold the same old bytes as predecessor; once the first commits, the second's stale
// predecessor no longer matches and it is refused, so the first change is not lost.
TEST_F(VaultStorePersistenceTest, ForeignWriteBetweenTwoCommitsIsNeverOverwritten) {
    const QByteArray old = sampleEnvelopeBytes();
    files.put(vaultPath, old);
    const auto first = makeStore();
    const auto second = makeStore();
    VaultStoreTestAccess::openSession(*first, VaultPayload(), old);
    VaultStoreTestAccess::openSession(*second, VaultPayload(), old);

    const VaultEnvelope firstChange = sampleEnvelope();
    first->persist(firstChange, old, false, {}, false, {});
    const auto error = thrownBy<HortelError>([&] { second->persist(sampleEnvelope(), old, false, {}, false, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, HortelError::changedVault());
    EXPECT_EQ(files.file(vaultPath), VaultStore::prettyEncoded(firstChange)) << "the committed change survives";
}

// Expected order: lock, read of the predecessor, write of the rescue copy, write of the vault
// file, unlock, so the compare and both writes happen while one lock on vaultPath is held.
TEST_F(VaultStorePersistenceTest, TheWholeCompareAndWriteHoldsTheVaultFileLock) {
    QStringList events;
    files.setBeforeStep([&](FileStep step, const QString&) {
        if (step == FileStep::read || step == FileStep::write)
            events << (step == FileStep::read ? QStringLiteral("read") : QStringLiteral("write"));
    });
    // Logs "lock" when built and "unlock" when destroyed, so the release of the lock object
    // persist holds shows up in the event list.
    class RecordedLock final : public VaultFileLock {
    public:
        explicit RecordedLock(QStringList& events) : events_(events) { events_ << QStringLiteral("lock"); }
        ~RecordedLock() override { events_ << QStringLiteral("unlock"); }

    private:
        QStringList& events_;
    };
    QString lockedPath;
    const QByteArray old = sampleEnvelopeBytes();
    files.put(vaultPath, old);
    const auto store = makeStore([&](VaultStore::Dependencies& d) {
        d.files.lock = [&](const QString& path, LockWait) {
            lockedPath = path;
            return std::make_unique<RecordedLock>(events);
        };
    });
    // Cleared so only the steps of persist itself are compared, not anything done while the store
    // was made.
    events.clear();
    store->persist(sampleEnvelope(), old, false, {}, false, {});
    EXPECT_EQ(lockedPath, vaultPath);
    EXPECT_EQ(events, (QStringList{"lock", "read", "write", "write", "unlock"}));
}

// After a first save with the default dependencies, vaultPath is the only path, so no lock file
// appears among the in-memory files.
TEST_F(VaultStorePersistenceTest, FilesInMemoryHoldTheSaveLockInMemory) {
    // No lock file on any disk is needed: the store's defaults save over files kept in memory.
    const auto store = makeStore();
    store->persist(sampleEnvelope(), std::nullopt, false, {}, false, {});
    EXPECT_EQ(files.paths(), QStringList{vaultPath});
    const QByteArray first = *files.file(vaultPath);
    store->persist(sampleEnvelope(), first, false, {}, false, {});
    // The second save with the first bytes as predecessor goes through and writes different bytes.
    EXPECT_NE(files.file(vaultPath), first);
}

// Whatever persist writes, the envelope it keeps beside the bytes is what decoding them gives: built from the
// envelope for our own encoding, decoded for bytes handed in.
TEST_F(VaultStorePersistenceTest, KeptEnvelopeIsWhatTheWrittenBytesDecodeTo) {
    const VaultEnvelope plain = sampleEnvelope();
    VaultEnvelope dated = sampleEnvelope();
    // Milliseconds and a one-hour offset must survive encoding and reading back.
    dated.setExportedAt(QDateTime(QDate(2024, 2, 29), QTime(23, 30, 1, 250), QTimeZone(3600)));
    dated.setModifiedAt(QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 999), Qt::UTC));
    VaultEnvelope unreadableDate = sampleEnvelope();
    unreadableDate.setModifiedAt(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC));
    struct Case {
        const char* name;
        VaultEnvelope envelope;
        std::optional<QByteArray> source;
        bool kept;
    };
    const Case cases[] = {
        {"encoded without dates", plain, std::nullopt, true},
        {"encoded with fractions and an offset", dated, std::nullopt, true},
        {"source bytes of the envelope", dated, json::compact(dated.toJson()), true},
        {"source bytes of another envelope", plain, VaultStore::prettyEncoded(dated), true},
        {"source bytes that do not decode", plain, QByteArray("{\"format\": 1}"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files = MemoryFileAccess();
        const auto store = makeStore();
        store->persist(c.envelope, std::nullopt, false, c.source, false, std::nullopt);
        EXPECT_EQ(VaultStoreTestAccess::authenticatedEnvelope(*store).has_value(), c.kept);
        EXPECT_TRUE(envelopeMatchesAuthenticatedData(*store));
    }
    // A date that would not read back is refused before anything is written.
    files = MemoryFileAccess();
    const auto store = makeStore();
    EXPECT_EQ(thrownBy<HortelError>(
                  [&] { store->persist(unreadableDate, std::nullopt, false, std::nullopt, false, std::nullopt); }),
              HortelError::invalidBackup());
    // Nothing was written and no envelope is kept.
    EXPECT_FALSE(files.file(vaultPath));
    EXPECT_FALSE(VaultStoreTestAccess::authenticatedEnvelope(*store));
}

// A store with no session ends locked after persist, and an unlocked store stays unlocked.
TEST_F(VaultStorePersistenceTest, UnlockedAndLockedStoresKeepTheirState) {
    const auto store = makeStore();
    store->persist(sampleEnvelope(), {}, false, {}, false, {});
    EXPECT_EQ(store->state(), State::locked);
    VaultStoreTestAccess::openSession(*store, VaultPayload(), files.file(vaultPath));
    store->persist(sampleEnvelope(), files.file(vaultPath), false, {}, false, {});
    EXPECT_EQ(store->state(), State::unlocked);
}

// On the real file system, with the default file access and the flock.
class VaultStoreRealFilesTest : public ::testing::Test {
protected:
    // Builds a real VaultStore on vaultPath with the default file access unless another is passed;
    // the scheduler runs on the same manual clock.
    std::unique_ptr<VaultStore> makeStore(VaultFileAccess files = VaultFileAccess()) {
        VaultStore::Dependencies deps;
        deps.product = VaultProductConfiguration::morvane();
        deps.storageURL = vaultPath;
        deps.clock = clock;
        deps.scheduler = std::make_shared<ManualScheduler>(*clock);
        deps.clipboard = std::make_shared<RecordingClipboard>();
        deps.files = std::move(files);
        return std::make_unique<VaultStore>(std::move(deps));
    }

    // The system's files whose save lock waits on the stepped time.
    static VaultFileAccess filesLockingOn(SteppedTime& time) {
        VaultFileAccess files;
        // LockWait::never tries once; any other wait blocks until five seconds past the stepped
        // time, so the tests can read the waiting from time.sleeps and time.slept.
        files.lock = [&time](const QString& path, LockWait wait) {
            const QString lockFile = vaultfilelock::lockFilePath(path);
            return wait == LockWait::never ? vaultfilelock::tryExclusive(lockFile)
                                           : vaultfilelock::exclusive(lockFile, time.deadline(std::chrono::seconds(5)));
        };
        return files;
    }

    QTemporaryDir temporary;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Not created by the fixture: tests that need it call mkpath, and
    // TwoStoresOnOneFileLoseNoCommittedChange leaves it to the first persist.
    QString folder = temporary.path() + QStringLiteral("/private");
    QString vaultPath = folder + QStringLiteral("/vault.json");
};

TEST_F(VaultStoreRealFilesTest, VaultAndRescueCopyAreOwnerOnlyAndNamedByUuid) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray old = sampleEnvelopeBytes();
    // Starts at 0644 so the test shows persist narrowing the vault file to 0600.
    putFile(vaultPath, old, 0644);
    const auto store = makeStore();
    EXPECT_TRUE(store->localBiometricStartupReady());
    const VaultEnvelope envelope = sampleEnvelope();
    store->persist(envelope, old, false, {}, false, {});

    EXPECT_EQ(fileBytes(vaultPath), VaultStore::prettyEncoded(envelope));
    EXPECT_EQ(permissionBits(vaultPath), mode_t(0600));
    const QString prefix = VaultProductConfiguration::morvane().legacyNames().rescuePrefix;
    // A rescue copy is named by the prefix, an uppercase UUID and ".json", matched against the
    // whole name.
    const QRegularExpression rescueName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(prefix) +
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json")));
    QStringList rescues;
    for (const QString& name : folderEntries(folder))
        if (rescueName.match(name).hasMatch())
            rescues << name;
    ASSERT_EQ(rescues.size(), 1) << folderEntries(folder).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(fileBytes(folder + QLatin1Char('/') + rescues.first()), old);
    EXPECT_EQ(permissionBits(folder + QLatin1Char('/') + rescues.first()), mode_t(0600));
    // The lock file beside the vault is owner-only too.
    EXPECT_EQ(permissionBits(folder + QStringLiteral("/vault.json.lock")), mode_t(0600));
}

TEST_F(VaultStoreRealFilesTest, StartUpRemovesWhatInterruptedSavesLeftBesideTheVault) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray old = sampleEnvelopeBytes();
    putFile(vaultPath, old, 0600);
    const QString prefix = VaultProductConfiguration::morvane().legacyNames().rescuePrefix;
    // These two are removed at start: a dotted temporary name of the vault file, and one of a
    // rescue copy with an uppercase UUID.
    const QStringList leftovers = {
        QStringLiteral(".vault.json.Q7xk2P"),
        QLatin1Char('.') + prefix + uuidText(QUuid::createUuid()) + QStringLiteral(".json.a1B2c3"),
    };
    // Kept: a temporary name of another file, a rescue name without a UUID, and one with a
    // lowercase UUID.
    const QStringList others = {
        QStringLiteral(".notes.txt.a1B2c3"),
        QLatin1Char('.') + prefix + QStringLiteral("keine-uuid.json.a1B2c3"),
        QLatin1Char('.') + prefix + uuidText(QUuid::createUuid()).toLower() + QStringLiteral(".json.a1B2c3"),
    };
    for (const QString& name : leftovers + others)
        putFile(folder + QLatin1Char('/') + name, sampleEnvelopeBytes(), 0600);

    const auto store = makeStore();
    QStringList expected = others;
    // The sweep holds the save lock.
    expected << QStringLiteral("vault.json") << QStringLiteral("vault.json.lock");
    // Sorted because folderEntries is compared as a sorted list.
    expected.sort();
    EXPECT_EQ(folderEntries(folder), expected);
    EXPECT_TRUE(store->localBiometricStartupReady());

    // A save afterwards goes through and leaves only its rescue copy beside the vault and the lock file.
    store->persist(sampleEnvelope(), old, false, {}, false, {});
    const QStringList after = folderEntries(folder);
    // Exactly one entry more: the rescue copy of the old file.
    EXPECT_EQ(after.size(), expected.size() + 1) << after.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("vault.json.lock")));
}

// Another running copy may be between writing the temporary file of its save and renaming it: while it holds the
// save lock, a starting copy leaves the folder alone, without waiting for the lock.
TEST_F(VaultStoreRealFilesTest, StartUpLeavesTheSaveOfAnotherRunningCopyAlone) {
    ASSERT_TRUE(QDir().mkpath(folder));
    putFile(vaultPath, sampleEnvelopeBytes(), 0600);
    const QString inFlight = folder + QStringLiteral("/.vault.json.Q7xk2P");
    putFile(inFlight, sampleEnvelopeBytes(), 0600);
    // Stands in for another running copy that holds the save lock mid-save.
    std::unique_ptr<VaultFileLock> otherCopy = vaultfilelock::exclusive(vaultfilelock::lockFilePath(vaultPath));
    SteppedTime time;

    const auto store = makeStore(filesLockingOn(time));
    EXPECT_TRUE(QFileInfo::exists(inFlight));
    // The start only tries the lock, so no time passes and the in-flight file stays.
    EXPECT_EQ(time.sleeps, 0) << "the start waited for the other copy";
    EXPECT_TRUE(store->localBiometricStartupReady());

    // Once no copy holds the lock, the next start takes what a cut-short save left behind.
    otherCopy.reset();
    // The store is dropped at once; the sweep has already run in its constructor.
    makeStore(filesLockingOn(time));
    EXPECT_FALSE(QFileInfo::exists(inFlight));
}

// The real-file form of the in-memory test: the first persist also creates the folder.
TEST_F(VaultStoreRealFilesTest, TwoStoresOnOneFileLoseNoCommittedChange) {
    const auto first = makeStore();
    const auto second = makeStore();
    first->persist(sampleEnvelope(), {}, false, {}, false, {});
    const QByteArray created = fileBytes(vaultPath);
    VaultStoreTestAccess::openSession(*first, VaultPayload(), created);
    VaultStoreTestAccess::openSession(*second, VaultPayload(), created);

    const VaultEnvelope kept = sampleEnvelope();
    first->persist(kept, created, false, {}, false, {});
    const auto error = thrownBy<HortelError>([&] { second->persist(sampleEnvelope(), created, false, {}, false, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, HortelError::changedVault());
    EXPECT_EQ(fileBytes(vaultPath), VaultStore::prettyEncoded(kept));
}

TEST_F(VaultStoreRealFilesTest, ASaveLockKeptByAnotherFailsTheSaveAtTheDeadline) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray old = sampleEnvelopeBytes();
    putFile(vaultPath, old, 0600);
    // A lock held elsewhere makes persist wait the full five seconds on the stepped time.
    const std::unique_ptr<VaultFileLock> other = vaultfilelock::exclusive(vaultfilelock::lockFilePath(vaultPath));
    SteppedTime time;
    const auto store = makeStore(filesLockingOn(time));

    const auto failure =
        thrownBy<VaultAccessFailure>([&] { store->persist(sampleEnvelope(), old, false, {}, false, {}); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage(), QStringLiteral("Speichern: lokalen Vorgänger lesen"));
    EXPECT_EQ(failure->url(), vaultPath);
    // The underlying error is ETIMEDOUT, and the failure is reported under the stage of reading
    // the predecessor.
    EXPECT_EQ(platformErrno([&] { std::rethrow_exception(failure->underlying()); }), ETIMEDOUT);
    EXPECT_EQ(time.slept, std::chrono::seconds(5));
    EXPECT_EQ(fileBytes(vaultPath), old);
    // Nothing but the vault file and its lock file: no rescue copy was made.
    EXPECT_EQ(folderEntries(folder), (QStringList{QStringLiteral("vault.json"), QStringLiteral("vault.json.lock")}));
}

TEST_F(VaultStoreRealFilesTest, TheLockFileExcludesASecondHolder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString lockPath = vaultfilelock::lockFilePath(vaultPath);
    const std::unique_ptr<VaultFileLock> held = vaultfilelock::exclusive(lockPath);
    const QByteArray path = QFile::encodeName(lockPath);
    // A second, separate open of the lock file; flock locks belong to the open file description,
    // so this descriptor is refused even within the same process.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "held by the store's lock";
    ::close(fd);
}

} // namespace
} // namespace hortel::testing
