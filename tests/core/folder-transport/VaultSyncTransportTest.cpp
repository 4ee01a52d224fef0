/*
 * Tests the folder-based vault sync transport against a temporary directory. It covers which
 * folders a request may use, how outgoing files are published, what an exchange lists and returns,
 * how provider stalls and system errors surface, and what discovery finds. The fixture builds a
 * ManualFolderTransport on a manual clock and scheduler, so deadlines move only when a test calls
 * advance, and `folder.stall` sets a delay for each path. Helpers place vault files at
 * root/Morvane-Hortel-Sync/<vault id>/<name>, and codeOf turns a thrown error of one type into its
 * code.
 */
#include "core/folder-transport/FolderTransportSupport.h"
#include "core/store/StoreTestSupport.h"

#include "core/files/FileTestSupport.h"
#include "files/VaultAccessFailure.h"
#include "support/FilePermissionsApply.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultCloudClaimError.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace hortel::testing {
namespace {

// 64 lowercase characters; the invalid-id test shows that uppercase, 63 characters or a path
// prefix are refused.
const QString vaultID = QString(64, u'a');
const QString currentName = QStringLiteral("Morvane-Hortel-aktuell.json");
const QString syncName = QStringLiteral("Morvane-Hortel-Sync");

class VaultSyncTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QDir().mkpath(root));
    }

    // The known folder is always root; passing `selected` makes the request a chosen folder, which
    // is what starts a bookmark scope.
    SyncAccessRequest access(std::optional<QString> selected = std::nullopt) const {
        return SyncAccessRequest(root, std::move(selected), std::nullopt, token);
    }

    SyncExchangeResult exchange(const QList<SyncPendingFile>& pending, const QSet<QString>& known = {}) {
        // Uses the fixture's vault id and token; `known` holds names the store already has, which
        // decides whether a listed file is new or only read again.
        return finished(folder.transport->exchange(SyncExchangeRequest{access(), vaultID, pending, known, {}}));
    }

    SyncDiscovery discover() { return finished(folder.transport->discover(access())); }

    // With an empty name this is the vault folder itself, which publishing creates under the sync
    // folder.
    QString vaultPath(const QString& name = {}) const {
        const QString dir = root + u'/' + syncName + u'/' + vaultID;
        return name.isEmpty() ? dir : dir + u'/' + name;
    }

    void put(const SyncPendingFile& file) { writeFile(vaultPath(file.name), file.bytes); }

    // Takes any folder name, including ones that are not vault ids, and stores the envelope under
    // the name bootstrapFile gives it.
    void putBootstrap(const QString& vault, const QByteArray& envelope) {
        const SyncPendingFile file = bootstrapFile(envelope);
        writeFile(root + u'/' + syncName + u'/' + vault + u'/' + file.name, envelope);
    }

    static QStringList namesOf(const QList<SyncPendingFile>& files) {
        QStringList names;
        for (const SyncPendingFile& file : files)
            names << file.name;
        return names;
    }

    // Yields nullopt both when nothing was thrown and when another std::exception was thrown (the
    // latter also fails the test), so comparing against a code fails in either case; non-std
    // exceptions pass through.
    template <typename Error> static std::optional<typename Error::Code> codeOf(const std::function<void()>& step) {
        try {
            step();
        } catch (const Error& error) {
            return error.code();
        } catch (const std::exception& other) {
            ADD_FAILURE() << "another error: " << other.what();
        }
        return std::nullopt;
    }

    QTemporaryDir temp;
    // A subfolder of the temporary directory, so tests can put siblings beside it and remove and
    // recreate it.
    const QString root = temp.path() + QStringLiteral("/Sync");
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(*clock);
    ManualFolderTransport folder{clock, scheduler};
    SyncCancellationPtr token = SyncCancellation::make();
};

// --- Folder access ---

TEST_F(VaultSyncTransportTest, AChosenFolderPassesOnlyWhenItIsTheKnownFolder) {
    // alias points at the temporary directory, so alias/Sync is a second path to root.
    ASSERT_TRUE(QDir().mkpath(temp.path() + QStringLiteral("/Other")));
    ASSERT_EQ(::symlink(QFile::encodeName(temp.path()).constData(),
                        QFile::encodeName(temp.path() + QStringLiteral("/alias")).constData()),
              0);
    // Two normalisation forms of one name are two folders here.
    const QString composed = temp.path() + QStringLiteral("/T\u00fcr");
    // u plus a combining diaeresis; both forms are created, so the filesystem keeps them as two
    // folders.
    const QString decomposed = temp.path() + QStringLiteral("/Tu\u0308r");
    ASSERT_TRUE(QDir().mkpath(composed));
    ASSERT_TRUE(QDir().mkpath(decomposed));
    struct Case {
        const char* name;
        QString known;
        QString chosen;
        bool passes;
    };
    const Case cases[] = {
        {"the same path", root, root, true},
        {"a trailing slash", root, root + u'/', true},
        {"a dot component", root, temp.path() + QStringLiteral("/./Sync"), true},
        {"another path to the same folder", root, temp.path() + QStringLiteral("/alias/Sync"), true},
        {"another folder", root, temp.path() + QStringLiteral("/Other"), false},
        {"a link to the known folder", root, temp.path() + QStringLiteral("/alias"), false},
        {"the other normalisation form", composed, decomposed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Discovery throws invalid unless the chosen path resolves to the known folder itself; a
        // trailing slash, a dot or a link in a parent component still resolves.
        const SyncAccessRequest request(c.known, c.chosen, std::nullopt, token);
        if (c.passes) {
            EXPECT_NO_THROW(finished(folder.transport->discover(request)));
        } else {
            EXPECT_EQ(codeOf<VaultSyncError>([&] { finished(folder.transport->discover(request)); }),
                      VaultSyncError::Code::invalid);
        }
    }
}

TEST_F(VaultSyncTransportTest, AFolderReplacedAtItsPathNoLongerResolvesFromItsGrant) {
    // The grant is made for the original folder; after it is renamed away, a new folder at the
    // same path must not be reached through that grant, so discovery fails at the resolve stage.
    const QByteArray bookmark = finished(folder.transport->grant(access(root)));
    ASSERT_TRUE(QDir().rename(root, root + QStringLiteral("-old")));
    ASSERT_TRUE(QDir().mkpath(root));
    const SyncAccessRequest request(root, std::nullopt, bookmark, token);
    try {
        finished(folder.transport->discover(request));
        ADD_FAILURE() << "a replaced folder was used";
    } catch (const VaultAccessFailure& failure) {
        EXPECT_EQ(failure.stage(), QStringLiteral("Synchronisation: Ordnerfreigabe auflösen"));
    }
}

TEST_F(VaultSyncTransportTest, ScopesAreStartedForChosenFoldersOnlyAndAlwaysStopped) {
    int starts = 0;
    int stops = 0;
    ManualFolderTransport scoped(clock, scheduler,
                                 VaultBookmarkAccess(
                                     [&](const QString&) {
                                         ++starts;
                                         return true;
                                     },
                                     [&](const QString&) { ++stops; }));
    // Without a chosen folder no scope is started at all.
    finished(scoped.transport->discover(access()));
    EXPECT_EQ(starts, 0);
    // A chosen folder starts one scope, and the scope is stopped once the request ends.
    finished(scoped.transport->discover(access(root)));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
    // A request that fails inside the folder still gives the scope back.
    writeFile(vaultPath(QStringLiteral("stray.txt")), "x");
    EXPECT_THROW(finished(scoped.transport->exchange(SyncExchangeRequest{access(root), vaultID, {}, {}, {}})),
                 VaultSyncError);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(starts, stops);
}

TEST_F(VaultSyncTransportTest, TheCloudBackendsRequestsAreRefused) {
    // A cloud-backend access request reaches the folder transport, which refuses it as
    // unsupported.
    const SyncAccessRequest request(VaultCloudKitSyncAccess{testCloudConfiguration(), std::nullopt}, token);
    EXPECT_EQ(codeOf<VaultSyncBackendError>([&] { finished(folder.transport->discover(request)); }),
              VaultSyncBackendError::Code::unsupported);
}

TEST_F(VaultSyncTransportTest, AGrantIsABookmarkOfTheFolderAndFallsBackToAPlainOne) {
    const QByteArray bookmark = finished(folder.transport->grant(access(root)));
    EXPECT_EQ(VaultBookmarkAccess::resolveBookmark(bookmark), root);

    // Records the `scoped` flag of each bookmark-creation call: the scoped attempt throws, so a
    // second, unscoped call follows and its bytes become the grant.
    QList<bool> asked;
    ManualFolderTransport fallback(clock, scheduler,
                                   VaultBookmarkAccess({}, {}, [&](const QString&, bool scoped) -> QByteArray {
                                       asked << scoped;
                                       if (scoped)
                                           throw std::runtime_error("no scope");
                                       return "plain";
                                   }));
    EXPECT_EQ(finished(fallback.transport->grant(access(root))), QByteArray("plain"));
    EXPECT_EQ(asked, (QList<bool>{true, false}));
}

// --- Publishing ---

TEST_F(VaultSyncTransportTest, APublishedFileIsOwnerOnlyAndLeavesNoTemporaryFile) {
    const SyncPendingFile commit = commitFile("commit bytes");
    const SyncExchangeResult result = exchange({commit});
    EXPECT_EQ(result.acknowledged, QSet<QString>{commit.name});
    EXPECT_EQ(readFile(vaultPath(commit.name)), commit.bytes);
    // Masking with 0777 keeps only the permission bits, which must be 0600.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(vaultPath(commit.name)).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    // Temporaries are hidden entries, so an empty list means none was left under root.
    EXPECT_EQ(hiddenItems(root), QStringList());
    // Returned with the bytes it published, unknown to the store so far.
    EXPECT_EQ(result.files, QList<SyncPendingFile>{commit});
}

TEST_F(VaultSyncTransportTest, ANameThatExistsIsNeverReplaced) {
    const SyncPendingFile commit = commitFile("commit bytes");
    // Same name and same bytes already present: acknowledged without error.
    put(commit);
    EXPECT_EQ(exchange({commit}).acknowledged, QSet<QString>{commit.name});

    const SyncPendingFile other = commitFile("other bytes");
    // Same name but other bytes: the exchange fails with immutableConflict and the existing file
    // keeps its bytes.
    writeFile(vaultPath(other.name), "different bytes under the same name");
    EXPECT_EQ(codeOf<VaultSyncError>([&] { exchange({other}); }), VaultSyncError::Code::immutableConflict);
    EXPECT_EQ(readFile(vaultPath(other.name)), QByteArray("different bytes under the same name"));
    EXPECT_EQ(hiddenItems(root), QStringList());
}

TEST_F(VaultSyncTransportTest, TheCurrentFileIsPublishedFromTheBootstrapOnlyWhileItIsMissing) {
    const QByteArray envelope = sampleEnvelopeBytes();
    // The first exchange with a bootstrap writes its envelope as the current file at root and
    // returns it as legacyCurrent.
    const SyncExchangeResult first = exchange({bootstrapFile(envelope)});
    EXPECT_EQ(first.legacyCurrent, envelope);
    EXPECT_EQ(readFile(root + u'/' + currentName), envelope);

    // Another device's current file stays as it is.
    const QByteArray theirs = sampleEnvelopeBytes();
    // A current file already present is left alone, and legacyCurrent returns its bytes rather
    // than the new bootstrap's.
    ASSERT_TRUE(QFile::remove(root + u'/' + currentName));
    writeFile(root + u'/' + currentName, theirs);
    const SyncExchangeResult second = exchange({bootstrapFile(sampleEnvelopeBytes())});
    EXPECT_EQ(second.legacyCurrent, theirs);
    EXPECT_FALSE(second.legacyWarning);
}

// --- Exchange ---

TEST_F(VaultSyncTransportTest, AnEmptyOutboxCreatesNothing) {
    // With nothing to publish, not even the sync folder is created.
    const SyncExchangeResult result = exchange({});
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_FALSE(result.more);
    EXPECT_TRUE(result.acknowledged.isEmpty());
    EXPECT_FALSE(result.legacyCurrent);
    EXPECT_FALSE(QFileInfo::exists(root + u'/' + syncName));
}

TEST_F(VaultSyncTransportTest, AnInvalidVaultIdFailsBeforeTheFolderIsTouched) {
    // Uppercase letters, 63 characters and a relative prefix each count as invalid, and the check
    // runs before any folder is created.
    for (const QString& id : {QString(64, u'A'), QString(63, u'a'), QStringLiteral("../") + QString(61, u'a')}) {
        EXPECT_EQ(
            codeOf<VaultSyncError>([&] {
                finished(folder.transport->exchange(SyncExchangeRequest{access(), id, {commitFile("x")}, {}, {}}));
            }),
            VaultSyncError::Code::invalid);
    }
    EXPECT_FALSE(QFileInfo::exists(root + u'/' + syncName));
}

// A file that stops the exchange is named, so the user can find and remove it.
TEST_F(VaultSyncTransportTest, WhatTheVaultFolderHoldsIsCheckedBeforeAnythingIsRead) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        VaultSyncError::Code expected;
        std::optional<QString> named;
    };
    const QByteArray bytes = "same id";
    // `id` is reused by two commits with different digests; `mismatched` carries the digest of "a"
    // but holds "b"; `badCommit` lacks the id-digest form.
    const QString id = lowerUuid();
    const QString mismatched = lowerUuid() + u'-' + SyncCoding::digest("a") + QStringLiteral(".commit");
    const QString badCommit = QStringLiteral("Sicherung.commit");
    const Case cases[] = {
        {"a stray file", [&] { writeFile(vaultPath(QStringLiteral("notes.txt")), "x"); }, VaultSyncError::Code::invalid,
         QStringLiteral("notes.txt")},
        {"a stray folder", [&] { QDir().mkpath(vaultPath(QStringLiteral("sub"))); }, VaultSyncError::Code::invalid,
         QStringLiteral("sub")},
        {"a stray file named like a commit", [&] { writeFile(vaultPath(badCommit), "x"); },
         VaultSyncError::Code::invalid, badCommit},
        {"two commits with one id",
         [&] {
             writeFile(vaultPath(id + u'-' + SyncCoding::digest(bytes) + QStringLiteral(".commit")), bytes);
             writeFile(vaultPath(id + u'-' + SyncCoding::digest("other") + QStringLiteral(".commit")), "other");
         },
         VaultSyncError::Code::immutableConflict, std::nullopt},
        {"a file whose digest is not its name's", [&] { writeFile(vaultPath(mismatched), "b"); },
         VaultSyncError::Code::invalid, mismatched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty vault folder.
        QDir(vaultPath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(vaultPath()));
        c.arrange();
        // file() names the entry that stopped the exchange, and the message ends with it; the
        // two-commit conflict names no single file.
        const std::optional<VaultSyncError> error = thrownBy<VaultSyncError>([&] { exchange({}); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.expected);
        EXPECT_EQ(error->file(), c.named);
        if (c.named) {
            EXPECT_TRUE(
                error->message().endsWith(QStringLiteral(" Betroffene Datei: „") + *c.named + QStringLiteral("“.")))
                << error->message().toStdString();
        }
    }
    // Hidden items (other devices' temporaries) are never listed.
    QDir(vaultPath()).removeRecursively();
    // A hidden entry is neither returned nor counted as a stray.
    writeFile(vaultPath(QStringLiteral(".sync-ABC")), "half written");
    EXPECT_TRUE(exchange({}).files.isEmpty());
}

TEST_F(VaultSyncTransportTest, AProviderCopyIsDeliveredUnderTheNameOfTheFileItCopies) {
    // chopped(7) drops ".commit", so the copy is named stem + suffix + ".commit" and holds the
    // same bytes; it is returned under the original's name, giving the commit twice.
    for (const QString& suffix : {QStringLiteral(" (2)"), QStringLiteral(".sync-conflict-20240501-143000-ABCD2EF")}) {
        SCOPED_TRACE(suffix.toStdString());
        QDir(vaultPath()).removeRecursively();
        const SyncPendingFile commit = commitFile("copied");
        put(commit);
        writeFile(vaultPath(commit.name.chopped(7) + suffix + QStringLiteral(".commit")), commit.bytes);
        const SyncExchangeResult result = exchange({});
        EXPECT_EQ(result.files, (QList<SyncPendingFile>{commit, commit}));
    }
}

// 70 stored files: the first exchange returns 64 and sets `more`.
TEST_F(VaultSyncTransportTest, AtMost64FilesAreReturnedAndTheRestComeFirstNextTime) {
    QList<SyncPendingFile> all;
    for (int i = 0; i < 70; ++i) {
        all << commitFile(QByteArray::number(i));
        put(all.back());
    }
    const SyncExchangeResult first = exchange({});
    ASSERT_EQ(first.files.size(), 64);
    EXPECT_TRUE(first.more);
    const QStringList firstNames = namesOf(first.files);
    const QSet<QString> known(firstNames.cbegin(), firstNames.cend());
    // With the first 64 known, the six unknown files come first, and known ones fill the list up
    // to 64, so `more` is false.
    const SyncExchangeResult second = exchange({}, known);
    ASSERT_EQ(second.files.size(), 64);
    EXPECT_FALSE(second.more);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(known.contains(second.files[i].name)) << i;
    EXPECT_TRUE(known.contains(second.files[6].name));
}

TEST_F(VaultSyncTransportTest, KnownFilesAreReadAgainInARotatingWindowWithinTheByteBudget) {
    // Ten known files of the largest size: four of them reach the budget of one exchange.
    QList<SyncPendingFile> files;
    QSet<QString> known;
    for (int i = 0; i < 10; ++i) {
        // Each file holds SyncCommitCodec::maximumBytes of one repeated letter.
        files << commitFile(QByteArray(SyncCommitCodec::maximumBytes, char('a' + i)));
        put(files.back());
        known << files.back().name;
    }
    // Sorted by name so that positions map to the order the window walks in.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    const auto positions = [&](const SyncExchangeResult& result) {
        QList<int> found;
        for (const SyncPendingFile& file : result.files)
            found << int(std::find(files.cbegin(), files.cend(), file) - files.cbegin());
        return found;
    };
    // The window moves on by four files each exchange and carries over between exchanges on one
    // transport; the third wraps round to give 8, 9, 0, 1.
    EXPECT_EQ(positions(exchange({}, known)), (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(positions(exchange({}, known)), (QList<int>{4, 5, 6, 7}));
    const SyncExchangeResult third = exchange({}, known);
    EXPECT_EQ(positions(third), (QList<int>{8, 9, 0, 1}));
    EXPECT_FALSE(third.more);
}

TEST_F(VaultSyncTransportTest, AProviderTimeOutOnACommitEndsTheExchangeWithItsStageAndCancelsTheToken) {
    const SyncPendingFile commit = commitFile("slow");
    put(commit);
    *folder.stall = [&](const QString& path) { return path.endsWith(commit.name) ? 121.0 : 0.0; };
    try {
        exchange({});
        ADD_FAILURE() << "the exchange went on";
    } catch (const VaultAccessFailure& failure) {
        EXPECT_EQ(failure.stage(), QStringLiteral("Synchronisation: Provider wartet – Abbruch angefordert; lokal "
                                                  "gespeichert"));
    }
    // Besides ending the exchange, the stall cancels the shared token with timedOut.
    EXPECT_EQ(codeOf<VaultCloudClaimError>([&] { token->check(); }), VaultCloudClaimError::Code::timedOut);
    // Nothing of the claim's deadline is left pending.
    scheduler->advance(5);
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(VaultSyncTransportTest, AProviderTimeOutOnTheCurrentFileBecomesAWarning) {
    const SyncPendingFile commit = commitFile("fine");
    put(commit);
    writeFile(root + u'/' + currentName, sampleEnvelopeBytes());
    *folder.stall = [&](const QString& path) { return path.endsWith(currentName) ? 121.0 : 0.0; };
    const SyncExchangeResult result = exchange({});
    EXPECT_EQ(result.files, QList<SyncPendingFile>{commit});
    EXPECT_FALSE(result.legacyCurrent);
    ASSERT_TRUE(result.legacyWarning);
    EXPECT_TRUE(result.legacyWarning->contains(QStringLiteral("Provider wartet")))
        << result.legacyWarning->toStdString();
    EXPECT_NO_THROW(token->check());
}

TEST_F(VaultSyncTransportTest, ACancelledTokenEndsEveryOperation) {
    // The token is cancelled before any call, so both operations end as stale and no folder is
    // created.
    token->cancel();
    EXPECT_EQ(codeOf<VaultSyncError>([&] { exchange({commitFile("x")}); }), VaultSyncError::Code::stale);
    EXPECT_EQ(codeOf<VaultSyncError>([&] { discover(); }), VaultSyncError::Code::stale);
    EXPECT_FALSE(QFileInfo::exists(root + u'/' + syncName));
}

// An error the system reports on a step of the folder's file work ends the operation as a report of that step: its
// stage, its target and the system's code, never the system's own text alone.
TEST_F(VaultSyncTransportTest, SystemErrorsArriveAsReportsOfTheirStep) {
    const SyncPendingFile commit = commitFile("refused");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> operation;
        QString stage;
        QString target;
    };
    // Each case takes one permission away: none on root, no write on root, no write in the vault
    // folder, no read of the vault folder, and no search on root.
    const QList<Case> cases{
        {"the folder cannot be read", [&] { ::chmod(QFile::encodeName(root).constData(), 0); }, [&] { exchange({}); },
         QStringLiteral("Synchronisation: Ordner öffnen"), root},
        {"the sync folder cannot be made", [&] { ::chmod(QFile::encodeName(root).constData(), 0500); },
         [&] { exchange({commit}); }, QStringLiteral("Synchronisation: Ordner anlegen"), vaultPath()},
        {"no file can be made in the vault folder",
         [&] {
             QDir().mkpath(vaultPath());
             ::chmod(QFile::encodeName(vaultPath()).constData(), 0500);
         },
         [&] { exchange({commit}); }, QStringLiteral("Synchronisation: verschlüsselte Datei schreiben"),
         vaultPath(commit.name)},
        {"the vault folder cannot be listed",
         [&] {
             QDir().mkpath(vaultPath());
             ::chmod(QFile::encodeName(vaultPath()).constData(), 0300);
         },
         [&] { exchange({}); }, QStringLiteral("Synchronisation: Ordner auflisten"), vaultPath()},
        {"discovery cannot look into the folder", [&] { ::chmod(QFile::encodeName(root).constData(), 0600); },
         [&] { discover(); }, QStringLiteral("Synchronisation: Unterordner prüfen"), root + u'/' + syncName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh root.
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root));
        c.arrange();
        std::optional<VaultAccessFailure> failure;
        {
            const FilePermissionsApply permissions;
            try {
                c.operation();
            } catch (const VaultAccessFailure& thrown) {
                failure = thrown;
            } catch (const std::exception& other) {
                ADD_FAILURE() << "another error: " << other.what();
            }
        }
        // Restores the folders' permissions so the next case and the temporary directory's cleanup
        // can remove them.
        for (const QString& folder : {root, vaultPath()})
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->stage(), c.stage);
        EXPECT_EQ(failure->url(), c.target);
        // The underlying error keeps the system's code, EACCES, and the description shows it as
        // POSIX code 13.
        EXPECT_EQ(platformErrno([&] { std::rethrow_exception(failure->underlying()); }), EACCES);
        EXPECT_TRUE(failure->errorDescription().contains(QStringLiteral("POSIX, Code 13")))
            << failure->errorDescription().toStdString();
        // No temporary is left behind, even when the step failed.
        EXPECT_EQ(hiddenItems(root), QStringList());
    }
}

// --- Discovery ---
// --- Discovery ---

TEST_F(VaultSyncTransportTest, DiscoveryFindsTheCurrentFileAndEveryBootstrapOnce) {
    // An empty root gives no candidates, no journal and no warning.
    const SyncDiscovery empty = discover();
    EXPECT_TRUE(empty.candidates.isEmpty());
    EXPECT_FALSE(empty.journalExists);
    EXPECT_FALSE(empty.moreCandidates);
    EXPECT_FALSE(empty.legacyWarning);

    const QByteArray current = sampleEnvelopeBytes();
    const QByteArray other = sampleEnvelopeBytes();
    writeFile(root + u'/' + currentName, current);
    // This bootstrap holds the same bytes as the current file and is returned once, so the
    // candidates are the current file and the other vault's bootstrap.
    putBootstrap(vaultID, current);
    putBootstrap(QString(64, u'b'), other);
    // Not a vault folder, and not a bootstrap file: both passed over.
    putBootstrap(QStringLiteral("not-a-vault"), sampleEnvelopeBytes());
    put(commitFile("a commit"));
    const SyncDiscovery found = discover();
    EXPECT_EQ(found.candidates, (QList<QByteArray>{current, other}));
    EXPECT_TRUE(found.journalExists);
    EXPECT_FALSE(found.moreCandidates);
    EXPECT_FALSE(found.legacyWarning);
}

// With no bootstrap beside it, a current file that is not an envelope fails discovery at the
// file-check stage.
TEST_F(VaultSyncTransportTest, ADamagedCurrentFileAloneIsTheError) {
    writeFile(root + u'/' + currentName, "not an envelope");
    try {
        discover();
        ADD_FAILURE() << "nothing was thrown";
    } catch (const VaultAccessFailure& failure) {
        EXPECT_EQ(failure.stage(), QStringLiteral("Start: iCloud-Datei prüfen"));
    }
}

TEST_F(VaultSyncTransportTest, ACurrentFileThatFailsIsAWarningBesideTheBootstrapFiles) {
    struct Case {
        const char* name;
        QByteArray current;
        double stall;
        QString stage;
    };
    const Case cases[] = {
        {"not an envelope", "not an envelope", 0.0, QStringLiteral("Start: iCloud-Datei prüfen")},
        {"a provider time-out", sampleEnvelopeBytes(), 121.0,
         QStringLiteral("Synchronisation: Provider wartet – Abbruch angefordert; lokal gespeichert")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root).removeRecursively();
        writeFile(root + u'/' + currentName, c.current);
        const QByteArray envelope = sampleEnvelopeBytes();
        putBootstrap(vaultID, envelope);
        *folder.stall = [&](const QString& path) { return path.endsWith(currentName) ? c.stall : 0.0; };
        const SyncDiscovery found = discover();
        EXPECT_EQ(found.candidates, QList<QByteArray>{envelope});
        ASSERT_TRUE(found.legacyWarning);
        EXPECT_TRUE(found.legacyWarning->contains(c.stage)) << found.legacyWarning->toStdString();
        // The time-out cancelled the current file's own token only.
        EXPECT_NO_THROW(token->check());
    }
}

TEST_F(VaultSyncTransportTest, DiscoveryStopsAtSixteenCandidates) {
    for (int i = 0; i < 16; ++i)
        putBootstrap(vaultID, sampleEnvelopeBytes());
    // Exactly sixteen candidates fit without setting moreCandidates; a seventeenth is left out and
    // sets it.
    const SyncDiscovery exactly = discover();
    EXPECT_EQ(exactly.candidates.size(), 16);
    EXPECT_FALSE(exactly.moreCandidates);
    putBootstrap(vaultID, sampleEnvelopeBytes());
    const SyncDiscovery more = discover();
    EXPECT_EQ(more.candidates.size(), 16);
    EXPECT_TRUE(more.moreCandidates);
}

TEST_F(VaultSyncTransportTest, TheSyncFolderMayHoldExactlySixteenEntries) {
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(QDir().mkpath(root + u'/' + syncName + QStringLiteral("/entry-%1").arg(i)));
    // Hidden entries do not count.
    ASSERT_TRUE(QDir().mkpath(root + u'/' + syncName + QStringLiteral("/.hidden")));
    EXPECT_TRUE(discover().journalExists);

    ASSERT_TRUE(QDir().mkpath(root + u'/' + syncName + QStringLiteral("/entry-16")));
    // A seventeenth visible entry makes discovery fail with `limit`.
    EXPECT_EQ(codeOf<VaultSyncError>([&] { discover(); }), VaultSyncError::Code::limit);
    const QByteArray current = sampleEnvelopeBytes();
    writeFile(root + u'/' + currentName, current);
    // Once a current file exists, the same overfull folder yields that file and sets
    // moreCandidates instead of throwing.
    const SyncDiscovery partial = discover();
    EXPECT_EQ(partial.candidates, QList<QByteArray>{current});
    EXPECT_TRUE(partial.moreCandidates);
}

TEST_F(VaultSyncTransportTest, DiscoveryStopsOnceItsByteBudgetIsRead) {
    // Five bootstraps of about 5.6 MiB each: the fifth starts past 24 MiB.
    for (int i = 0; i < 5; ++i)
        putBootstrap(vaultID, sampleEnvelopeBytes(4'200'000));
    const SyncDiscovery found = discover();
    // Five such envelopes are all read; a sixth starts past the budget, so it is left out and
    // moreCandidates is set.
    EXPECT_EQ(found.candidates.size(), 5);
    EXPECT_FALSE(found.moreCandidates);
    putBootstrap(vaultID, sampleEnvelopeBytes(4'200'000));
    const SyncDiscovery stopped = discover();
    EXPECT_EQ(stopped.candidates.size(), 5);
    EXPECT_TRUE(stopped.moreCandidates);
}

} // namespace
} // namespace hortel::testing
