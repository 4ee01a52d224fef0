/*
 * Exercises the push half of the CloudKit transport's exchange against a scripted client. Each
 * test seeds the client's zone, runs one exchange with an outbox of pending files, and checks
 * three things: the publish calls the client logged, the names acknowledged and the checkpoint
 * handed back. Hooks on the client, beforePublish and beforeAccount, inject collisions, races,
 * account changes and cancellation at fixed points of the exchange. TearDown runs after every
 * test, passed or failed, and requires that no temporary entry or published asset file is left on
 * disk.
 */
#include "core/cloudkit/CloudKitTransportFixture.h"

#include "files/PlatformFileError.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <cerrno>

namespace hortel::testing {
namespace {

class CloudKitExchangePushTest : public CloudKitTransportFixture {
protected:
    void TearDown() override {
        // Whatever happened, the exchange left no temporary file behind.
        EXPECT_EQ(temporaryEntries(), QStringList());
        // Every asset path the client recorded must be deleted too; the message names any file
        // that survived.
        for (const QString& path : client->publishedAssets)
            EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    }

    // Acknowledgements are compared as sets of names, so the order of the outbox does not matter.
    static QSet<QString> nameSet(const QList<SyncPendingFile>& files) {
        QSet<QString> names;
        for (const SyncPendingFile& file : files)
            names.insert(file.name);
        return names;
    }

    const SyncPendingFile bootstrap = cloudBootstrap();
    // first and second are two commits of the fixture's vault, built by separate calls.
    const SyncPendingFile first = cloudCommit(vault);
    const SyncPendingFile second = cloudCommit(vault);
};

TEST_F(CloudKitExchangePushTest, AFirstPublishIntoAnEmptyZoneCreatesTheBindingRecord) {
    // The client starts empty, so this outbox begins with a bootstrap file. That file goes out
    // together with the binding record in one publish of two files.
    const SyncExchangeResult result = exchange({bootstrap, first});
    EXPECT_EQ(client->calls(QStringLiteral("publish")), QStringList{QStringLiteral("publish 2 with binding")});
    EXPECT_EQ(result.acknowledged, nameSet({bootstrap, first}));
    ASSERT_TRUE(client->storedBinding());
    EXPECT_EQ(client->storedBinding()->fileName, bootstrap.name);
    // The checkpoint is from before the publish: the next exchange reads the published files back.
    EXPECT_EQ(tokenOf(result.proposedCheckpoint), std::nullopt);
    // Feeding the checkpoint back with nothing to push returns both published files, in the order
    // bootstrap then first.
    const SyncExchangeResult next = exchange({}, result.proposedCheckpoint);
    EXPECT_EQ(namesOf(next.files), (QStringList{bootstrap.name, first.name}));
}

TEST_F(CloudKitExchangePushTest, TheCheckpointCarriesTheStartOfTheExchange) {
    // The vault is already stored, so only the new commit is published, in one call and without a
    // binding record.
    storeVault(vault);
    const SyncExchangeResult result = exchange({second});
    // The proposed checkpoint decodes to version 1, the request's configuration, the client's
    // account binding, the vault and the feed token.
    const CloudKitExchangeCheckpoint checkpoint = CloudKitExchangeCheckpoint::decode(*result.proposedCheckpoint);
    EXPECT_EQ(checkpoint.version, 1);
    EXPECT_EQ(checkpoint.configuration, configuration);
    EXPECT_EQ(checkpoint.binding, client->accountBinding);
    EXPECT_EQ(checkpoint.vaultID, vault);
    EXPECT_EQ(checkpoint.token, QByteArray("3"));
    EXPECT_EQ(client->calls(QStringLiteral("publish")), QStringList{QStringLiteral("publish 1")});
}

TEST_F(CloudKitExchangePushTest, WhenNothingIsPushed) {
    struct Case {
        const char* name;
        std::function<void(ScriptedCloudKitClient&)> zone;
        QList<SyncPendingFile> pending;
        std::optional<CloudKitCipherError> error;
    };
    // No case may publish. Either the exchange stops with the listed error, or it returns nothing
    // acknowledged, a checkpoint, and the account probe as the client's last call.
    const Case cases[] = {
        {"an empty outbox", [&](auto&) { storeVault(vault); }, {}, std::nullopt},
        {"a feed not read to its end",
         [&](auto& c) {
             // Four commits stored after the vault leave the feed unread to its end, and the
             // pending commit is not pushed in that state.
             storeVault(vault);
             for (int i = 0; i < 4; ++i)
                 c.store(vault, cloudCommit(vault));
         },
         {second},
         std::nullopt},
        {"no binding record and only commits",
         [](auto& c) { c.zoneExists = true; },
         {first, second},
         CloudKitCipherError::invalidRecord()},
        {"no zone and only a bootstrap file", [](auto&) {}, {bootstrap}, CloudKitCipherError::invalidRecord()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *client = ScriptedCloudKitClient();
        // The client was replaced in place just above, keeping the object the transport holds, so
        // each case seeds a fresh empty zone.
        c.zone(*client);
        if (c.error) {
            expectError([&] { exchange(c.pending); }, *c.error);
        } else {
            const SyncExchangeResult result = exchange(c.pending);
            EXPECT_TRUE(result.acknowledged.isEmpty());
            EXPECT_TRUE(result.proposedCheckpoint);
            // The account probe is the last call logged, so no publish or other call follows it.
            EXPECT_EQ(client->log.last(), QStringLiteral("account"));
        }
        EXPECT_TRUE(client->calls(QStringLiteral("publish")).isEmpty());
    }
}

TEST_F(CloudKitExchangePushTest, Collisions) {
    struct Case {
        const char* name;
        // Runs before each publish, with the number of the attempt.
        std::function<void(ScriptedCloudKitClient&, int)> beforePublish;
        QStringList publishes;
        std::optional<CloudKitCipherError> error;
    };
    const auto storeOurs = [this](ScriptedCloudKitClient& c, const QList<SyncPendingFile>& files) {
        for (const SyncPendingFile& file : files)
            c.store(vault, file);
    };
    const Case cases[] = {
        {"everything present",
         [&](auto& c, int attempt) {
             // Both files are stored before the first publish and no error is set, so the single
             // publish of two succeeds.
             if (attempt == 0)
                 storeOurs(c, {first, second});
         },
         {"publish 2"},
         std::nullopt},
        {"one missing",
         [&](auto& c, int attempt) {
             // The first attempt collides with only first stored, so the retry publishes just the
             // missing commit: publish 2, then publish 1.
             if (attempt == 0) {
                 storeOurs(c, {first});
                 c.publishError = CloudKitCipherError::recordExists();
             }
         },
         {"publish 2", "publish 1"},
         std::nullopt},
        {"other bytes stored under a name",
         [&](auto& c, int attempt) {
             // The record under first's name holds second's bytes, so the collision is not with
             // our own file. The exchange fails with invalidRecord and makes no retry.
             if (attempt == 0) {
                 storeOurs(c, {first});
                 c.feed.last().bytes = second.bytes;
                 c.publishError = CloudKitCipherError::recordExists();
             }
         },
         {"publish 2"},
         CloudKitCipherError::invalidRecord()},
        {"three collisions",
         [&](auto& c, int) { c.publishError = CloudKitCipherError::recordExists(); },
         {"publish 2", "publish 2", "publish 2"},
         CloudKitCipherError::partialFailure()},
        {"the binding record gone after a collision",
         [&](auto& c, int attempt) {
             // Dropping the feed's first entry leaves no binding record to find after the
             // collision, which ends in partialFailure.
             if (attempt == 0) {
                 c.feed.removeFirst();
                 c.publishError = CloudKitCipherError::recordExists();
             }
         },
         {"publish 2"},
         CloudKitCipherError::partialFailure()},
        {"another error",
         [&](auto& c, int) { c.publishError = CloudKitCipherError::unavailable(); },
         {"publish 2"},
         CloudKitCipherError::unavailable()},
    };
    // Three collisions in a row stop with partialFailure after three publishes. Any other publish
    // error passes through after the first attempt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *client = ScriptedCloudKitClient();
        storeVault(vault);
        int attempt = 0;
        // attempt is 0 for the hook before the first publish and is incremented after each call.
        client->beforePublish = [&] { c.beforePublish(*client, attempt++); };
        if (c.error) {
            expectError([&] { exchange({first, second}); }, *c.error);
        } else {
            const SyncExchangeResult result = exchange({first, second});
            EXPECT_EQ(result.acknowledged, nameSet({first, second}));
            EXPECT_TRUE(client->contains(CloudKitSyncTransport::recordID(vault, first.name)));
            EXPECT_TRUE(client->contains(CloudKitSyncTransport::recordID(vault, second.name)));
        }
        // The publish log and the temporary folder are checked whether or not the exchange threw.
        EXPECT_EQ(client->calls(QStringLiteral("publish")), c.publishes);
        EXPECT_EQ(temporaryEntries(), QStringList());
    }
}

// Two stores of one vault activate it at once: the one that publishes second finds the binding record the
// first one made, publishes its files without it and keeps the first one's bootstrap file as the vault's.
TEST_F(CloudKitExchangePushTest, ARaceOnTheBindingRecord) {
    // In the one-vault run, otherBootstrap is the winner's bootstrap. In the two-vault run, a
    // fresh bootstrap is stored under the other vault id instead.
    const SyncPendingFile otherBootstrap = cloudBootstrap();
    const SyncPendingFile otherFirst = cloudCommit(vault);
    for (const bool sameVault : {true, false}) {
        SCOPED_TRACE(sameVault ? "one vault" : "two vaults");
        *client = ScriptedCloudKitClient();
        // The two-vault run stores the winner under a vault id other than the fixture's.
        const QString winner = sameVault ? vault : QString(64, u'c');
        bool raced = false;
        client->beforePublish = [&] {
            // std::exchange returns the old flag, so the winner is stored only before the first
            // publish and not before the retry.
            if (!std::exchange(raced, true))
                client->store(winner, sameVault ? otherBootstrap : cloudBootstrap(), true);
        };
        if (sameVault) {
            const SyncExchangeResult result = exchange({bootstrap, first});
            EXPECT_EQ(result.acknowledged, nameSet({bootstrap, first}));
            // The first publish with binding collides with the winner's. The retry publishes the
            // two files alone, and the binding still names the winner's bootstrap.
            EXPECT_EQ(client->calls(QStringLiteral("publish")), (QStringList{"publish 2 with binding", "publish 2"}));
            EXPECT_EQ(client->storedBinding()->fileName, otherBootstrap.name);
        } else {
            // A binding record of another vault ends the exchange with foreignVault after one
            // publish, with no retry.
            expectError([&] { exchange({bootstrap, first}); }, VaultSyncBackendError::foreignVault());
            EXPECT_EQ(client->calls(QStringLiteral("publish")), QStringList{QStringLiteral("publish 2 with binding")});
        }
    }
    (void)otherFirst;
}

TEST_F(CloudKitExchangePushTest, AnAccountChangeDuringTheExchangeHandsNoCheckpointBack) {
    storeVault(vault);
    // The publish hook only installs the account hook, so the account changes at the probe after
    // the publish, not the one before it.
    client->beforePublish = [&] { client->beforeAccount = [&] { client->accountBinding = QByteArray(64, 'c'); }; };
    expectError([&] { exchange({second}); }, VaultSyncBackendError::accountChanged());
    // The records are stored; the next exchange under the old account meets them and acknowledges them.
    EXPECT_TRUE(client->contains(CloudKitSyncTransport::recordID(vault, second.name)));
    // Clearing both hooks and restoring the old account lets the next exchange find the stored
    // record and acknowledge it as its own.
    client->beforeAccount = {};
    client->beforePublish = {};
    client->accountBinding = QByteArray(64, 'b');
    const SyncExchangeResult again = exchange({second});
    EXPECT_EQ(again.acknowledged, nameSet({second}));
}

TEST_F(CloudKitExchangePushTest, ACancellationAfterThePublishAcknowledgesNothing) {
    storeVault(vault);
    // The token is cancelled from inside the publish hook, so the exchange ends stale and
    // acknowledges nothing.
    client->beforePublish = [&] { token->cancel(); };
    expectError([&] { exchange({second}); }, VaultSyncError::stale());
}

TEST_F(CloudKitExchangePushTest, AnOutboxFileThatBreaksTheRecordRulesIsNotPublished) {
    storeVault(vault);
    const QString otherVault(64, u'c');
    // A commit of another vault in the outbox fails the record check before any publish, and the
    // valid commit beside it is held back too.
    expectError([&] { exchange({second, cloudCommit(otherVault)}); }, CloudKitCipherError::invalidRecord());
    EXPECT_TRUE(client->calls(QStringLiteral("publish")).isEmpty());
}

TEST_F(CloudKitExchangePushTest, WithoutItsPrivateFolderThePushFailsWithThePlatformsError) {
    // The folder's parent is a file, so the private folder cannot be made under it.
    QTemporaryDir elsewhere;
    // A plain file stands where the private folder's parent should be.
    const QString parent = elsewhere.filePath(QStringLiteral("a-file"));
    QFile file(parent);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The factory ignores the configuration and returns the fixture's client, so its log still
    // shows whether anything was published.
    const auto transport = CloudKitSyncTransport::withPrivateTemporaryRoot(
        [this](const VaultCloudKitConfiguration&) { return std::shared_ptr<CloudKitCipherClient>(client); }, {},
        parent);
    try {
        finished(transport->exchange(request({bootstrap, first})));
        ADD_FAILURE() << "the push succeeded";
    } catch (const PlatformFileError& error) {
        // The platform's errno surfaces unchanged as ENOTDIR instead of being turned into a sync
        // error.
        EXPECT_EQ(error.errorNumber(), ENOTDIR);
    }
    EXPECT_TRUE(client->calls(QStringLiteral("publish")).isEmpty());
    // With nothing to push, the exchange needs no folder.
    EXPECT_TRUE(finished(transport->exchange(request())).files.isEmpty());
}

} // namespace
} // namespace hortel::testing
