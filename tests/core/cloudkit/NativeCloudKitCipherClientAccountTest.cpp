#include "core/cloudkit/CloudDatabaseFixture.h"

#include "files/UniqueFd.h"
#include "sync-model/VaultSyncError.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace hortel {
namespace {

using NativeCloudKitCipherClientAccountTest = CloudDatabaseTest;

TEST_F(NativeCloudKitCipherClientAccountTest, AvailableAccountGivesAStableBinding) {
    const Account alice = newAccount();
    const auto client = clientFor(alice.configuration);
    const QByteArray binding = await(client->account(token()));
    EXPECT_EQ(binding.size(), 64);
    EXPECT_TRUE(SyncCoding::isDigest(QString::fromLatin1(binding)));
    EXPECT_EQ(await(client->account(token())), binding);
    // A second client of the same account derives the same binding; another zone gives another one.
    EXPECT_EQ(await(clientFor(alice.configuration)->account(token())), binding);
    VaultCloudKitConfiguration otherZone = alice.configuration;
    otherZone.zoneName = QStringLiteral("OtherZone");
    EXPECT_NE(await(clientFor(otherZone)->account(token())), binding);
}

TEST_F(NativeCloudKitCipherClientAccountTest, AccountStatusTable) {
    const Account alice = newAccount();
    server->admin(QStringLiteral("CREATE ROLE nologin_role PASSWORD '%1'").arg(ThrowawayPostgres::password()));
    server->addService(QStringLiteral("iCloud.test.wrong-password"),
                       server->serviceEntry(alice.role, QStringLiteral("wrong")));
    server->addService(QStringLiteral("iCloud.test.no-login"),
                       server->serviceEntry(QStringLiteral("nologin_role"), ThrowawayPostgres::password()));
    // A socket folder where no server listens.
    server->addService(QStringLiteral("iCloud.test.stopped"),
                       QStringLiteral("host=%1/nowhere\ndbname=hortel\nuser=%2\npassword=%3\n")
                           .arg(server->socketDirectory(), alice.role, ThrowawayPostgres::password()));
    // A server that is not there is out of reach; the account itself is unknown.
    const struct {
        const char* service;
        CloudKitCipherError expected;
    } cases[] = {
        {"iCloud.test.wrong-password", CloudKitCipherError::accountUnavailable()},
        {"iCloud.test.no-login", CloudKitCipherError::accountUnavailable()},
        {"iCloud.test.stopped", CloudKitCipherError::unavailable()},
        {"iCloud.test.missing-service", CloudKitCipherError::accountUnavailable()},
    };
    EXPECT_EQ(await(clientFor(alice.configuration)->account(token())).size(), 64);
    for (const auto& entry : cases) {
        const auto client = clientFor(configurationFor(QString::fromLatin1(entry.service), QStringLiteral("Z")));
        EXPECT_EQ(failureOf(client->account(token())), entry.expected) << entry.service;
    }
}

// A fake server on the way that speaks no TLS and asks for the password in clear never gets it: without an
// sslmode the client wants a verified server, and an entry that would let the password go without TLS is the
// configuration's error, refused before anything is sent.
TEST_F(NativeCloudKitCipherClientAccountTest, NoPasswordGoesToAServerWithoutTls) {
    const struct {
        const char* sslMode;
        CloudKitCipherError error;
        int connections;
    } cases[] = {{nullptr, CloudKitCipherError::accountUnavailable(), 1},
                 {"prefer", CloudKitCipherError::unavailable(), 0}};
    for (const auto& entry : cases) {
        const QLatin1String mode(entry.sslMode ? entry.sslMode : "none");
        LoopbackTcpServer fake(plainPasswordPrompt());
        const QString service = QStringLiteral("iCloud.test.fake-") + mode;
        server->addService(service, (entry.sslMode ? QStringLiteral("sslmode=%1\n").arg(mode) : QString()) +
                                        server->tcpServiceEntry(QStringLiteral("alice"), fake.port()));
        const auto client = clientFor(configurationFor(service, QStringLiteral("Z")));
        EXPECT_EQ(failureOf(client->account(token())), entry.error) << mode.data();
        EXPECT_EQ(fake.accepted(), entry.connections) << mode.data();
        EXPECT_FALSE(fake.received().contains(ThrowawayPostgres::password().toUtf8())) << mode.data();
    }
}

// A server that takes the connection and ends it without a word, before, during or after the TLS handshake, is
// out of reach as a closed port is: one in a fast shutdown or recovering from a crash, or a pooler in front of a
// server that is down. A server that fails to prove itself over TLS, or refuses the password, is the account's
// matter.
TEST_F(NativeCloudKitCipherClientAccountTest, AConnectionEndedWithoutAWordIsOutOfReach) {
    const Account alice = newAccount();
    // Taken, but not listening: each connection is refused.
    const UniqueFd taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const quint16 closedPort = ntohs(address.sin_port);
    const QString otherName = QStringLiteral("host=other.invalid\nhostaddr=127.0.0.1\n");
    const struct {
        const char* name;
        bool throughFront;
        std::optional<CloudStartupCut> cut;
        QString entry;
        CloudKitCipherError expected;
    } cases[] = {
        {"a closed port", false, std::nullopt, QString(), CloudKitCipherError::unavailable()},
        {"ended as accepted", true, CloudStartupCut::atOnce, QString(), CloudKitCipherError::unavailable()},
        {"ended after the request for TLS", true, CloudStartupCut::afterTlsRequest, QString(),
         CloudKitCipherError::unavailable()},
        {"ended in the TLS handshake", true, CloudStartupCut::inTlsHandshake, QString(),
         CloudKitCipherError::unavailable()},
        {"ended after the TLS handshake", true, CloudStartupCut::afterTlsHandshake, QString(),
         CloudKitCipherError::unavailable()},
        {"a certificate for another name", true, std::nullopt, otherName, CloudKitCipherError::accountUnavailable()},
        {"a wrong password", true, std::nullopt, QStringLiteral("password=wrong\n"),
         CloudKitCipherError::accountUnavailable()},
    };
    int count = 0;
    for (const auto& entry : cases) {
        LoopbackTcpServer front(server->tcpPort());
        if (entry.cut)
            front.cutConnections(cloudStartupCut(*entry.cut));
        const QString service = alice.configuration.containerIdentifier + QStringLiteral(".front-%1").arg(++count);
        server->addService(
            service, entry.entry + server->tcpServiceEntry(alice.role, entry.throughFront ? front.port() : closedPort));
        const auto client = clientFor(configurationFor(service, alice.configuration.zoneName));
        EXPECT_EQ(failureOf(client->account(token())), entry.expected) << entry.name;
        EXPECT_EQ(front.accepted(), entry.throughFront ? 1 : 0) << entry.name;
    }
}

TEST_F(NativeCloudKitCipherClientAccountTest, ServerOutOfConnectionsPausesTheAccount) {
    const Account alice = newAccount();
    const auto client = clientFor(alice.configuration);
    const QByteArray binding = await(client->account(token()));
    // A new client: its first probe is the connection the server refuses.
    const auto second = clientFor(alice.configuration);
    const QByteArray secondBinding = await(second->account(token()));
    server->admin(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT 0").arg(alice.role));
    const auto third = clientFor(alice.configuration);
    EXPECT_EQ(failureOf(third->account(token())), CloudKitCipherError::accountUnavailable());
    server->admin(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT -1").arg(alice.role));
    EXPECT_EQ(await(third->account(token())), binding);
    EXPECT_EQ(secondBinding, binding);
}

TEST_F(NativeCloudKitCipherClientAccountTest, ServerShuttingDownIsOutOfReachAndComesBack) {
    const Account alice = newAccount();
    const auto client = clientFor(alice.configuration);
    const QByteArray binding = await(client->account(token()));
    // The open connection keeps a smart shutdown waiting; meanwhile the server refuses new connections.
    server->beginShutdown();
    const auto fresh = clientFor(alice.configuration);
    EXPECT_EQ(failureOf(fresh->account(token())), CloudKitCipherError::unavailable());
    // A fast shutdown ends the session still open: the client finds its connection gone with the server.
    server->stop();
    EXPECT_EQ(failureOf(client->account(token())), CloudKitCipherError::unavailable());
    server->start();
    EXPECT_EQ(await(client->account(token())), binding);
    EXPECT_EQ(await(fresh->account(token())), binding);
}

TEST_F(NativeCloudKitCipherClientAccountTest, ServerOfAnotherSchemaVersionIsNeverWrittenTo) {
    const Account alice = newAccount();
    const auto client = clientFor(alice.configuration);
    const QByteArray binding = await(client->account(token()));
    const qint64 version = NativeCloudKitCipherClient::serverSchemaVersion;
    server->admin(QStringLiteral("UPDATE hortel_cloud.schema_info SET version = %1").arg(version - 1));
    const auto restore = qScopeGuard(
        [&] { server->admin(QStringLiteral("UPDATE hortel_cloud.schema_info SET version = %1").arg(version)); });
    const auto fresh = clientFor(alice.configuration);
    EXPECT_EQ(failureOf(fresh->account(token())), CloudKitCipherError::unavailable());
    EXPECT_EQ(failureOf(client->publish(firstBatch(vaultID()), vaultID(), true, binding, token())),
              CloudKitCipherError::unavailable());
    EXPECT_EQ(
        server->admin(QStringLiteral("SELECT count(*) FROM hortel_cloud.zones WHERE owner = '%1'").arg(alice.role)),
        QStringLiteral("0"));
}

TEST_F(NativeCloudKitCipherClientAccountTest, ServerSetUpForAnotherEnvironmentIsUnavailable) {
    const Account alice = newAccount();
    server->addService(QStringLiteral("iCloud.test.development"),
                       server->serviceEntry(alice.role, ThrowawayPostgres::password(), QStringLiteral("development")));
    const auto client = clientFor(configurationFor(QStringLiteral("iCloud.test.development"), QStringLiteral("Z")));
    EXPECT_EQ(failureOf(client->account(token())), CloudKitCipherError::unavailable());
}

TEST_F(NativeCloudKitCipherClientAccountTest, BuildForAnotherEnvironmentNeverConnects) {
    const Account alice = newAccount();
    QVariantMap development = entitlementsFor(alice.configuration);
    development.insert(QStringLiteral("com.apple.developer.icloud-container-environment"),
                       QStringLiteral("Development"));
    NativeCloudKitCipherClient client(alice.configuration, development);
    EXPECT_EQ(failureOf(client.account(token())), CloudKitCipherError::unavailable());
    EXPECT_EQ(failureOf(client.bindingRecord(QByteArray(64, 'a'), token())), CloudKitCipherError::unavailable());
    EXPECT_EQ(
        server->admin(QStringLiteral("SELECT count(*) FROM hortel_cloud.users WHERE owner = '%1'").arg(alice.role)),
        QStringLiteral("0"));
}

TEST_F(NativeCloudKitCipherClientAccountTest, CancelledTokenStopsTheProbeBeforeItConnects) {
    const Account alice = newAccount();
    const auto client = clientFor(alice.configuration);
    const SyncCancellationPtr cancelled = token();
    cancelled->cancel();
    EXPECT_THROW(await(client->account(cancelled)), VaultSyncError);
}

} // namespace
} // namespace hortel
