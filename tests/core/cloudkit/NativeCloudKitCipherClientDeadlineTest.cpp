#include "core/cloudkit/CloudDatabaseFixture.h"

#include "support/LoopbackTcpServer.h"
#include "sync-model/VaultSyncError.h"

#include <QElapsedTimer>

#include <functional>
#include <future>
#include <thread>

namespace hortel {
namespace {

using namespace std::chrono_literals;

// A stalled or vanished server never holds the client, nor whoever cancels its work: against a listener that
// never answers, a relay to the real server that stops accepting or stops relaying, and locks held by
// another session. The deadlines are short, so that each case takes well under a second.
class NativeCloudKitCipherClientDeadlineTest : public CloudDatabaseTest {
protected:
    // Alice's account, reached through listener (a relay or a silent one).
    VaultCloudKitConfiguration throughListener(const Account& account) const {
        const QString service = account.configuration.containerIdentifier + QStringLiteral(".tcp");
        server->addService(service, server->tcpServiceEntry(account.role, listener->port()));
        return configurationFor(service, account.configuration.zoneName);
    }

    // Whether call, on a thread of its own, returned within time. When it did not, the listener is closed,
    // which ends whatever network wait held it, so that the test can go on.
    bool returnsWithin(const std::function<void()>& call, std::chrono::milliseconds time) {
        std::promise<void> returned;
        std::thread caller([&] {
            call();
            returned.set_value();
        });
        const bool inTime = returned.get_future().wait_for(time) == std::future_status::ready;
        if (!inTime)
            listener.reset();
        caller.join();
        return inTime;
    }

    void TearDown() override {
        if (server)
            server->releaseHolders();
    }

    std::unique_ptr<NativeCloudKitCipherClient> client;
    // After the client, so that it goes first: closing it frees a client that still waits on it.
    std::unique_ptr<LoopbackTcpServer> listener;
};

TEST_F(NativeCloudKitCipherClientDeadlineTest, ConnectingToAServerThatNeverAnswersEndsAtTheDeadline) {
    const Account alice = newAccount();
    listener = std::make_unique<LoopbackTcpServer>();
    client = clientFor(throughListener(alice), CloudDatabaseTimeouts{.connect = 200ms});
    // Every probe ends on its own: none waits behind the one before. A server that never answers is out of
    // reach, no matter of the account.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(failureOf(client->account(token()), 2s), CloudKitCipherError::unavailable());
        EXPECT_LT(clock.elapsed(), 1000);
    }
    EXPECT_EQ(listener->accepted(), 2);
}

TEST_F(NativeCloudKitCipherClientDeadlineTest, CancelEndsConnectingAtOnce) {
    const Account alice = newAccount();
    listener = std::make_unique<LoopbackTcpServer>();
    client = clientFor(throughListener(alice), CloudDatabaseTimeouts{.connect = 10min});
    const SyncCancellationPtr cancellation = token();
    const auto outcome = observe(client->account(cancellation));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener->accepted() == 1; }, 5000));
    cancellation->cancel();
    EXPECT_THROW(finish(outcome, 1s), VaultSyncError);
}

TEST_F(NativeCloudKitCipherClientDeadlineTest, CancelNeverWaitsForAServerThatStoppedAccepting) {
    const struct {
        const char* name;
        bool accountChange;
    } cases[] = {{"token cancelled", false}, {"account changed", true}};
    for (const auto& entry : cases) {
        const Account alice = newAccount();
        listener = std::make_unique<LoopbackTcpServer>(server->tcpPort());
        client = clientFor(throughListener(alice), CloudDatabaseTimeouts{.cancel = 300ms});
        const QByteArray binding = await(client->account(token()));
        const SyncCancellationPtr cancellation = token();
        const auto outcome = publishWhileHeld(*client, alice.role, binding, cancellation);
        // The server's cancel request now waits in the listen queue for ever.
        listener->stopAccepting();
        const bool returned = returnsWithin(
            [&] {
                if (entry.accountChange)
                    client->noticeAccountChange();
                else
                    cancellation->cancel();
            },
            500ms);
        EXPECT_TRUE(returned) << entry.name;
        // The worker gives the connection up once the cancel's grace has passed.
        if (entry.accountChange)
            EXPECT_EQ(failureOf(outcome, 2s), CloudKitCipherError::accountChanged()) << entry.name;
        else
            EXPECT_THROW(finish(outcome, 2s), VaultSyncError) << entry.name;
        server->releaseHolders();
        EXPECT_EQ(*server->admin(
                      QStringLiteral("SELECT count(*) FROM hortel_cloud.records WHERE owner = '%1'").arg(alice.role)),
                  QStringLiteral("0"))
            << entry.name;
        client.reset();
        listener.reset();
    }
}

TEST_F(NativeCloudKitCipherClientDeadlineTest, ConnectionThatFallsSilentIsGivenUp) {
    const Account alice = newAccount();
    listener = std::make_unique<LoopbackTcpServer>(server->tcpPort());
    client = clientFor(throughListener(alice), CloudDatabaseTimeouts{.cancel = 200ms, .statement = 300ms});
    const QByteArray binding = await(client->account(token()));
    listener->stopRelaying();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(client->changes(std::nullopt, 64, binding, token()), 2s), CloudKitCipherError::unavailable());
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST_F(NativeCloudKitCipherClientDeadlineTest, AnAnswerThatTricklesInEndsAtTheStatementDeadline) {
    const Account alice = newAccount();
    listener = std::make_unique<LoopbackTcpServer>(server->tcpPort());
    client = clientFor(throughListener(alice), CloudDatabaseTimeouts{.cancel = 200ms, .statement = 300ms});
    await(client->account(token()));
    // Every byte comes soon enough to keep the connection alive, and the whole answer far too late.
    listener->trickle(20ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(client->account(token()), 30s), CloudKitCipherError::unavailable());
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST_F(NativeCloudKitCipherClientDeadlineTest, LockAndStatementTimeOutsEndAsRetryableErrors) {
    const struct {
        const char* name;
        CloudDatabaseTimeouts timeouts;
    } cases[] = {
        {"lock time-out", CloudDatabaseTimeouts{.lock = 200ms}},
        {"statement time-out", CloudDatabaseTimeouts{.lock = 10min, .statement = 200ms}},
    };
    for (const auto& entry : cases) {
        const Account alice = newAccount();
        client = clientFor(alice.configuration, entry.timeouts);
        const QByteArray binding = await(client->account(token()));
        await(client->publish(firstBatch(vaultID()), vaultID(), true, binding, token()));
        server->holdInBackground(QStringLiteral("LOCK TABLE hortel_cloud.records IN ACCESS EXCLUSIVE MODE"));
        // Not a cancel: the caller may try again. A failed batch is a partial failure, a failed read unavailable.
        EXPECT_EQ(failureOf(client->changes(std::nullopt, 64, binding, token()), 2s),
                  CloudKitCipherError::unavailable())
            << entry.name;
        EXPECT_EQ(failureOf(client->publish({upload(vaultID(), "later")}, vaultID(), false, binding, token()), 2s),
                  CloudKitCipherError::partialFailure())
            << entry.name;
        server->releaseHolders();
        EXPECT_EQ(await(client->changes(std::nullopt, 64, binding, token())).records.size(), 3) << entry.name;
    }
}

} // namespace
} // namespace hortel
