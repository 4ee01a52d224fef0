/*
 * Tests discovery of a vault in a CloudKit zone through the fixture's scripted client, which logs
 * each call it receives. Discovery probes the account, reads the binding record, pages the change
 * feed only when that record is missing, then probes the account again. The tests check the
 * candidates and backend binding reported, the calls made, and which zone contents or account
 * switches make discovery throw.
 */
#include "core/cloudkit/CloudKitTransportFixture.h"

#include "sync-model/VaultSyncBackendError.h"

namespace hortel::testing {
namespace {

using CloudKitDiscoveryTest = CloudKitTransportFixture;

TEST_F(CloudKitDiscoveryTest, AnEmptyOrMissingZoneHoldsNoVault) {
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "empty zone" : "missing zone");
        client->zoneExists = exists;
        client->log.clear();
        const SyncDiscovery found = discover();
        EXPECT_TRUE(found.candidates.isEmpty());
        EXPECT_FALSE(found.journalExists);
        EXPECT_FALSE(found.moreCandidates);
        EXPECT_EQ(found.backendBinding, (VaultSyncBackendBinding{configuration, client->accountBinding}));
        EXPECT_TRUE(found.observedVaultIDs.isEmpty());
        EXPECT_FALSE(found.legacyWarning);
        // "changes -" is a feed read without a token, from the start; the closing account probe
        // confirms the account did not switch meanwhile.
        EXPECT_EQ(client->log, (QStringList{"account", "bindingRecord", "changes -", "account"}));
    }
}

TEST_F(CloudKitDiscoveryTest, TheBindingRecordNamesTheOneCandidate) {
    const SyncPendingFile bootstrap = cloudBootstrap();
    client->store(vault, bootstrap, true);
    client->store(vault, cloudCommit(vault));
    const SyncDiscovery found = discover();
    EXPECT_EQ(found.candidates, QList<QByteArray>{bootstrap.bytes});
    EXPECT_TRUE(found.journalExists);
    EXPECT_FALSE(found.moreCandidates);
    EXPECT_EQ(found.observedVaultIDs, QSet<QString>{vault});
    EXPECT_EQ(found.backendBinding->accountBinding, client->accountBinding);
    // With a binding record, its bootstrap is the one candidate and the feed is not paged at all.
    EXPECT_FALSE(client->log.contains(QStringLiteral("changes -")));
}

TEST_F(CloudKitDiscoveryTest, ZonesThatCannotBeAdoptedFail) {
    struct Case {
        const char* name;
        std::function<void(ScriptedCloudKitClient&)> zone;
        std::function<void()> expect;
    };
    const SyncPendingFile bootstrap = cloudBootstrap();
    // Turns an expected error into a check that discover() throws exactly it.
    const auto fails = [this](auto error) { return [this, error] { expectError([&] { discover(); }, error); }; };
    const Case cases[] = {
        {"records without a binding record", [&](auto& c) { c.store(vault, cloudCommit(vault)); },
         fails(CloudKitCipherError::invalidRecord())},
        {"an empty page announcing more",
         [](auto& c) {
             c.zoneExists = true;
             // A page with no records that still announces more cannot be a valid empty zone.
             c.pages.push_back(CloudKitCipherPage{{}, {}, QByteArray("1"), true});
         },
         fails(CloudKitCipherError::invalidRecord())},
        {"a deletion without a binding record",
         [](auto& c) {
             c.zoneExists = true;
             c.pages.push_back(CloudKitCipherPage{{}, {QStringLiteral("gone")}, QByteArray("1"), false});
         },
         fails(CloudKitCipherError::invalidRecord())},
        {"a binding record without its bootstrap record",
         [&](auto& c) {
             c.store(vault, bootstrap, true);
             // The binding record is stored first and the bootstrap last, so dropping the last
             // feed entry leaves the binding record naming a missing bootstrap.
             c.feed.removeLast();
         },
         fails(CloudKitCipherError::recordMissing())},
        {"a bootstrap record of other bytes",
         [&](auto& c) {
             c.store(vault, bootstrap, true);
             // A second cloudBootstrap() call gives bytes other than the ones the binding record
             // names.
             c.feed.last().bytes = cloudBootstrap().bytes;
         },
         fails(CloudKitCipherError::invalidRecord())},
        {"a malformed binding record",
         [&](auto& c) {
             c.store(vault, bootstrap, true);
             c.feed.first().metadata.schema = 2;
         },
         fails(CloudKitCipherError::invalidRecord())},
        {"the zone unreadable", [](auto& c) { c.pages.push_back(CloudKitCipherError::unavailable()); },
         fails(CloudKitCipherError::unavailable())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *client = ScriptedCloudKitClient();
        c.zone(*client);
        c.expect();
    }
}

TEST_F(CloudKitDiscoveryTest, AnAccountSwitchBetweenTheTwoProbesFailsTheDiscovery) {
    storeVault(vault);
    int probes = 0;
    // The hook runs before every account probe; switching the binding on the second one makes the
    // closing probe disagree with the first.
    client->beforeAccount = [&] {
        if (++probes == 2)
            client->accountBinding = QByteArray(64, 'c');
    };
    expectError([&] { discover(); }, VaultSyncBackendError::accountChanged());
    EXPECT_EQ(probes, 2);
}

TEST_F(CloudKitDiscoveryTest, AnotherAccountThanTheExpectedOneReadsNothing) {
    storeVault(vault);
    expectError([&] { discover(QByteArray(64, 'c')); }, VaultSyncBackendError::accountChanged());
    // The first probe already shows the wrong account, so nothing else is asked of the zone.
    EXPECT_EQ(client->log, QStringList{QStringLiteral("account")});
}

} // namespace
} // namespace hortel::testing
