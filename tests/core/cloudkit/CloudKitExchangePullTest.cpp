/*
 * Tests how a CloudKit exchange pulls a vault's change feed through the fixture's scripted client.
 * A request is checked before any zone read; then the account is probed, the binding record read
 * and the feed paged from the checkpoint token, one record per page and, with the default fixture,
 * at most four pages, each listed file fetched and compared with its listing. The tests trace
 * which requests, pages, tokens and byte totals pass, which errors end the pull, and the
 * checkpoint proposed next.
 */
#include "core/cloudkit/CloudKitTransportFixture.h"

#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

namespace hortel::testing {
namespace {

using CloudKitExchangePullTest = CloudKitTransportFixture;

// Builds the metadata a correct listing of the file carries: the record ID derived from vault and
// file name, kind "commit", the vault, the name and the digest of its bytes.
CloudKitCipherMetadata listed(const QString& vault, const SyncPendingFile& file) {
    return CloudKitCipherMetadata{CloudKitSyncTransport::recordID(vault, file.name),
                                  1,
                                  QStringLiteral("commit"),
                                  vault,
                                  file.name,
                                  SyncCoding::digest(file.bytes)};
}

TEST_F(CloudKitExchangePullTest, RequestsAreCheckedBeforeTheZoneIsAsked) {
    struct Case {
        const char* name;
        std::function<void(SyncExchangeRequest&)> change;
        std::function<void(const std::function<void()>&)> expect;
    };
    // Turns an expected error into a check that the given call throws exactly it.
    const auto fails = [](auto error) {
        return [error](const std::function<void()>& call) { expectError(call, error); };
    };
    const Case cases[] = {
        {"no expected account", [this](SyncExchangeRequest& r) { r.access = access(std::nullopt); },
         fails(VaultSyncBackendError::accountUnavailable())},
        {"an upper-case vault", [](SyncExchangeRequest& r) { r.vaultID[3] = u'A'; },
         fails(CloudKitCipherError::bounds())},
        {"a vault of 63 characters", [](SyncExchangeRequest& r) { r.vaultID.chop(1); },
         fails(CloudKitCipherError::bounds())},
        {"32769 known names",
         [](SyncExchangeRequest& r) {
             // i runs from 0 to 32768 inclusive, 32769 names, one over the 32768 shown allowed at
             // the end.
             for (int i = 0; i <= 32768; ++i)
                 r.known.insert(QString::number(i));
         },
         fails(CloudKitCipherError::bounds())},
        {"an outbox of 33 files",
         [this](SyncExchangeRequest& r) {
             // 33 pending files fail as a sync limit rather than as a cipher bound.
             for (int i = 0; i < 33; ++i)
                 r.pending.append(cloudCommit(vault));
         },
         fails(VaultSyncError::limit())},
        {"another account than the vault's", [this](SyncExchangeRequest& r) { r.access = access(QByteArray(64, 'c')); },
         fails(VaultSyncBackendError::accountChanged())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client->log.clear();
        SyncExchangeRequest changed = request();
        c.change(changed);
        c.expect([&] { exchange(changed); });
        // No case may reach the binding record read, so each is refused on the request alone.
        EXPECT_FALSE(client->log.contains(QStringLiteral("bindingRecord"))) << client->log.join(u' ').toStdString();
    }
    // 32768 known names are allowed.
    SyncExchangeRequest full = request();
    for (int i = 0; i < 32768; ++i)
        full.known.insert(QString::number(i));
    EXPECT_NO_THROW(exchange(full));
}

TEST_F(CloudKitExchangePullTest, AnEmptyZoneGivesAnEmptyResultAndACheckpointAtItsEnd) {
    client->zoneExists = true;
    const SyncExchangeResult result = exchange();
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_FALSE(result.more);
    EXPECT_TRUE(result.acknowledged.isEmpty());
    EXPECT_FALSE(result.legacyCurrent);
    EXPECT_FALSE(result.legacyWarning);
    EXPECT_EQ(result.backendBinding, (VaultSyncBackendBinding{configuration, client->accountBinding}));
    // An empty zone still proposes a checkpoint, with token "0", so the next exchange resumes
    // after it.
    EXPECT_EQ(tokenOf(result.proposedCheckpoint), QByteArray("0"));
    EXPECT_EQ(client->log, (QStringList{"account", "bindingRecord", "changes -", "account"}));
}

TEST_F(CloudKitExchangePullTest, PullsTheFeedAfterTheCheckpointPageByPage) {
    storeVault(vault);
    const SyncPendingFile second = cloudCommit(vault);
    const SyncPendingFile third = cloudCommit(vault);
    client->store(vault, second);
    client->store(vault, third);
    // Binding record, bootstrap, three commits: the binding record is skipped, never fetched.
    const SyncExchangeResult result = exchange();
    // Four pages of one record each: binding record, bootstrap and two commits give three files,
    // the page budget runs out, more is set, and token "4" marks where the next exchange resumes.
    EXPECT_EQ(result.files.size(), 3);
    EXPECT_TRUE(result.more);
    EXPECT_EQ(result.observedVaultIDs, QSet<QString>{vault});
    EXPECT_EQ(tokenOf(result.proposedCheckpoint), QByteArray("4"));
    EXPECT_EQ(client->calls(QStringLiteral("fetch")).size(), 3);
    // Each of the three files is fetched; the binding record never is.
    EXPECT_FALSE(client->calls(QStringLiteral("fetch")).contains(QStringLiteral("fetch vault-binding-v1")));

    // Resuming reads from token 4, finds only the last commit and ends the feed at 5.
    const SyncExchangeResult next = exchange({}, result.proposedCheckpoint);
    EXPECT_EQ(namesOf(next.files), QStringList{third.name});
    EXPECT_FALSE(next.more);
    EXPECT_EQ(tokenOf(next.proposedCheckpoint), QByteArray("5"));
    EXPECT_TRUE(client->log.contains(QStringLiteral("changes 4")));
}

// A fetched file is checked while the next page is asked for; its own fault still comes first.
TEST_F(CloudKitExchangePullTest, AFaultyFileFailsThePullBeforeWhatWasAskedAfterIt) {
    storeVault(vault);
    SyncPendingFile tampered = cloudCommit(vault);
    // The listing comes from the untouched bytes, so its digest no longer matches what is stored.
    const CloudKitCipherMetadata metadata = listed(vault, tampered);
    // Swapping the middle byte between 'A' and 'B' changes it whatever it was.
    tampered.bytes[tampered.bytes.size() / 2] = tampered.bytes[tampered.bytes.size() / 2] == 'A' ? 'B' : 'A';
    client->store(vault, tampered);
    client->feed.last().metadata = metadata;
    client->store(vault, cloudCommit(vault));
    // Feed positions: 0 binding record, 1 bootstrap, 2 the commit from storeVault, 3 the tampered
    // one, 4 the last commit; each page's token is its position plus one.
    const auto feedFrom = [&](int position) {
        CloudKitCipherPage page;
        page.records.append(client->feed[position].metadata);
        page.token = QByteArray::number(position + 1);
        page.more = true;
        return page;
    };
    // The binding record, the tampered commit; the next page fails.
    client->pages.push_back(feedFrom(0));
    client->pages.push_back(feedFrom(3));
    client->pages.push_back(CloudKitCipherError::unavailable());
    expectError([&] { exchange(); }, CloudKitCipherError::invalidRecord());
    // The third page was asked and failed as unavailable, yet the tampered file's invalidRecord is
    // what surfaces.
    EXPECT_EQ(client->calls(QStringLiteral("changes")).size(), 3);
}

TEST_F(CloudKitExchangePullTest, PagesThatBreakTheRules) {
    const SyncPendingFile commit = cloudCommit(vault);
    const SyncPendingFile other = cloudCommit(vault);
    const QString otherVault(64, u'c');
    const SyncPendingFile foreign = cloudCommit(otherVault);
    using Page = CloudKitCipherPage;
    struct Case {
        const char* name;
        std::function<void(ScriptedCloudKitClient&)> zone;
        std::function<void(const std::function<SyncExchangeResult()>&)> expect;
    };
    const auto fails = [](auto error) {
        return [error](const std::function<SyncExchangeResult()>& call) { expectError([&] { call(); }, error); };
    };
    // Stores the vault, then commit and other, so the listings below name files the zone really
    // holds.
    const auto bound = [&](ScriptedCloudKitClient& c) {
        storeVault(vault);
        c.store(vault, commit);
        c.store(vault, other);
    };
    const Case cases[] = {
        {"a deletion",
         [&](auto& c) {
             bound(c);
             // A page holds records, names of deleted records, a token and the more flag; any
             // deletion ends the pull with missingHistory, with or without a record beside it.
             c.pages.push_back(Page{{}, {QStringLiteral("gone")}, "1", false});
         },
         fails(CloudKitCipherError::missingHistory())},
        {"a deletion beside a record",
         [&](auto& c) {
             bound(c);
             c.pages.push_back(Page{{listed(vault, commit)}, {QStringLiteral("gone")}, "1", false});
         },
         fails(CloudKitCipherError::missingHistory())},
        {"two records on a page",
         [&](auto& c) {
             bound(c);
             // A page may carry only one record or one deletion; two of either exceed the bound.
             c.pages.push_back(Page{{listed(vault, commit), listed(vault, other)}, {}, "1", false});
         },
         fails(CloudKitCipherError::bounds())},
        {"two deletions on a page",
         [&](auto& c) {
             bound(c);
             c.pages.push_back(Page{{}, {QStringLiteral("a"), QStringLiteral("b")}, "1", false});
         },
         fails(CloudKitCipherError::bounds())},
        {"a token of 65537 bytes",
         [&](auto& c) {
             bound(c);
             // Page tokens keep the checkpoint's limit: 65537 bytes fail, while 65536 bytes end up
             // whole in the proposed checkpoint.
             c.pages.push_back(Page{{}, {}, QByteArray(65537, 't'), false});
         },
         fails(CloudKitCipherError::bounds())},
        {"a token of 65536 bytes",
         [&](auto& c) {
             bound(c);
             c.pages.push_back(Page{{}, {}, QByteArray(65536, 't'), false});
         },
         [](const auto& call) {
             EXPECT_EQ(CloudKitExchangeCheckpoint::decode(*call().proposedCheckpoint).token->size(), 65536);
         }},
        {"more without a token",
         [&](auto& c) {
             bound(c);
             // Announcing more needs a token to go on from, and the token a page was asked after
             // would repeat that page, so both are invalid.
             c.pages.push_back(Page{{listed(vault, commit)}, {}, std::nullopt, true});
         },
         fails(CloudKitCipherError::invalidRecord())},
        {"more with the token it was asked after",
         [&](auto& c) {
             bound(c);
             c.pages.push_back(Page{{listed(vault, commit)}, {}, "1", true});
             c.pages.push_back(Page{{listed(vault, other)}, {}, "1", true});
         },
         fails(CloudKitCipherError::invalidRecord())},
        {"a record of another vault",
         [&](auto& c) {
             bound(c);
             c.store(otherVault, foreign);
             c.pages.push_back(Page{{listed(otherVault, foreign)}, {}, "1", false});
         },
         fails(VaultSyncBackendError::foreignVault())},
        {"a binding record of another vault",
         [&](auto& c) {
             // Only the other vault is stored, so the binding record itself names a different
             // vault.
             storeVault(otherVault);
             (void)c;
         },
         fails(VaultSyncBackendError::foreignVault())},
        {"a record listed with a wrong digest",
         [&](auto& c) {
             bound(c);
             CloudKitCipherMetadata wrong = listed(vault, commit);
             // The listing claims the digest of other, so the fetched commit no longer matches it.
             wrong.digest = SyncCoding::digest(other.bytes);
             c.pages.push_back(Page{{wrong}, {}, "1", false});
         },
         fails(CloudKitCipherError::invalidRecord())},
        {"a stored file of other bytes",
         [&](auto& c) {
             bound(c);
             // The last stored file is other; its bytes become commit's while the listing still
             // carries other's digest.
             c.feed.last().bytes = commit.bytes;
             c.pages.push_back(Page{{listed(vault, other)}, {}, "1", false});
         },
         fails(CloudKitCipherError::invalidRecord())},
        {"the same file on two pages",
         [&](auto& c) {
             bound(c);
             c.pages.push_back(Page{{listed(vault, commit)}, {}, "1", true});
             c.pages.push_back(Page{{listed(vault, commit)}, {}, "2", false});
         },
         [&](const auto& call) { EXPECT_EQ(namesOf(call().files), QStringList{commit.name}); }},
        {"records without a binding record", [&](auto& c) { c.store(vault, commit); },
         fails(CloudKitCipherError::invalidRecord())},
        {"more without a binding record",
         [&](auto& c) {
             c.zoneExists = true;
             c.pages.push_back(Page{{}, {}, "1", true});
         },
         fails(CloudKitCipherError::invalidRecord())},
        {"the zone missing although it has a binding record",
         [&](auto& c) {
             bound(c);
             // Once a binding record shows the zone was in use, a missing zone is an error;
             // without one the zone is simply empty and no token is proposed.
             c.pages.push_back(CloudKitCipherError::zoneMissing());
         },
         fails(CloudKitCipherError::zoneMissing())},
        {"the zone missing without a binding record", [&](auto& c) { c.zoneExists = false; },
         [&](const auto& call) {
             const SyncExchangeResult result = call();
             EXPECT_TRUE(result.files.isEmpty());
             EXPECT_FALSE(result.more);
             EXPECT_EQ(tokenOf(result.proposedCheckpoint), std::nullopt);
         }},
        {"the token expired once",
         [&](auto& c) {
             bound(c);
             c.pages.push_back(Page{{listed(vault, other)}, {}, "9", true});
             c.pages.push_back(CloudKitCipherError::tokenExpired());
         },
         [&](const auto& call) {
             // From the beginning again, with a budget of four pages of its own; the file before is dropped.
             const SyncExchangeResult result = call();
             EXPECT_EQ(result.files.size(), 3);
             EXPECT_TRUE(result.more);
             EXPECT_EQ(tokenOf(result.proposedCheckpoint), QByteArray("4"));
             // The scripted page reads from the start and leaves token 9; its continuation
             // expires, and the pull restarts from "-" and reads three more pages, four for the
             // restart.
             EXPECT_EQ(client->calls(QStringLiteral("changes")),
                       (QStringList{"changes -", "changes 9", "changes -", "changes 1", "changes 2", "changes 3"}));
         }},
        {"the token expired twice",
         [&](auto& c) {
             bound(c);
             c.pages.push_back(CloudKitCipherError::tokenExpired());
             // A second expiry within one exchange is not retried.
             c.pages.push_back(CloudKitCipherError::tokenExpired());
         },
         fails(CloudKitCipherError::tokenExpired())},
        {"the account lost while paging",
         [&](auto& c) {
             bound(c);
             c.pages.push_back(CloudKitCipherError::accountChanged());
         },
         fails(CloudKitCipherError::accountChanged())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *client = ScriptedCloudKitClient();
        c.zone(*client);
        c.expect([&] { return exchange(); });
    }
}

TEST_F(CloudKitExchangePullTest, AnExpiredCheckpointStartsAgainFromTheBeginning) {
    storeVault(vault);
    const SyncExchangeResult first = exchange();
    // Marking the first checkpoint's token as expired makes the resumed exchange start over and
    // return the same files.
    client->expired = {*tokenOf(first.proposedCheckpoint)};
    const SyncExchangeResult again = exchange({}, first.proposedCheckpoint);
    EXPECT_EQ(namesOf(again.files), namesOf(first.files));
}

TEST_F(CloudKitExchangePullTest, ACancelledTokenEndsTheExchange) {
    storeVault(vault);
    // Cancelling just before the binding record read surfaces as a stale-sync error.
    client->beforeBindingRecord = [&] { token->cancel(); };
    expectError([&] { exchange(); }, VaultSyncError::stale());
}

// Pages of one record of up to 6 MiB reach 32 MiB only with more pages than four.
class CloudKitPullBytesTest : public CloudKitTransportFixture {
protected:
    // 33'554'432 bytes is 32 MiB, the total the test below reaches and then exceeds by one byte.
    CloudKitPullBytesTest() : CloudKitTransportFixture({1, 8, 33'554'432}) {}

    // A commit file of exactly this many bytes.
    SyncPendingFile commitOfSize(qsizetype size) const {
        SyncPendingFile file = cloudCommit(vault);
        QJsonObject header = json::parseObject(file.bytes);
        const QString id = header.value(QStringLiteral("id")).toString();
        // plain counts every byte except the cipher text, so a cipher of size minus plain
        // characters makes the file exactly size bytes. Example: a 500-byte file with a
        // 300-character cipher has plain 200, so size 6'000'000 needs 5'999'800 'A'.
        const qsizetype plain = file.bytes.size() - header.value(QStringLiteral("cipher")).toString().size();
        header.insert(QStringLiteral("cipher"), QString(size - plain, u'A'));
        const QByteArray bytes = json::compact(header);
        // The name carries the digest, so it is rebuilt from the new bytes.
        return SyncPendingFile{id + u'-' + SyncCoding::digest(bytes) + QStringLiteral(".commit"), bytes};
    }
};

TEST_F(CloudKitPullBytesTest, AnExchangePullsAtMost32MiB) {
    for (const qsizetype extra : {0, 1}) {
        SCOPED_TRACE(extra);
        *client = ScriptedCloudKitClient();
        client->store(vault, cloudBootstrap(), true);
        const qint64 bootstrapBytes = client->feed.last().bytes.size();
        // Bootstrap plus commits fill exactly 32 MiB: rest is cut into 6'000'000-byte commits, and
        // only the last one gets the extra byte. Example: a 1'000-byte bootstrap leaves
        // 33'553'432, five commits of 6'000'000 and one of 3'553'432.
        const qint64 rest = 33'554'432 - bootstrapBytes;
        const qint64 each = 6'000'000;
        for (qint64 left = rest; left > 0; left -= each)
            client->store(vault, commitOfSize(std::min(each, left) + (left <= each ? extra : 0)));
        if (extra == 0) {
            const SyncExchangeResult result = exchange();
            qint64 total = 0;
            for (const SyncPendingFile& file : result.files)
                total += file.bytes.size();
            // The sum includes the bootstrap, so the exchange pulled exactly the 32 MiB limit
            // across more than four pages.
            EXPECT_EQ(total, 33'554'432);
        } else {
            // One byte over the total fails the whole exchange with bounds.
            expectError([&] { exchange(); }, CloudKitCipherError::bounds());
        }
    }
}

} // namespace
} // namespace hortel::testing
