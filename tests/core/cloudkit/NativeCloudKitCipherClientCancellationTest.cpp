/*
 * Checks how the native client ends a publish that is stuck behind a lock on the records table.
 * publishWhileHeld starts that publish. Each test then cancels its token, reports an account
 * change or edits the service file. It then checks the error raised, that no record landed once
 * the lock is freed, and that the same client still works afterwards.
 */
#include "core/cloudkit/CloudDatabaseFixture.h"

#include "sync-model/VaultCloudClaimError.h"
#include "sync-model/VaultSyncError.h"

#include <QDir>

namespace hortel {
namespace {

// Publishing while another session holds the records table: the client's statement waits on the lock, as a
// long query would.
class NativeCloudKitCipherClientCancellationTest : public SignedInCloudDatabaseTest {
protected:
    void TearDown() override {
        // server can be null here, hence the guard. Otherwise the lock holders are freed even
        // after a failed test, so no session is left holding the table.
        if (server)
            server->releaseHolders();
    }

    std::shared_ptr<TaskOutcome<void>> publishWhileHeld(const SyncCancellationPtr& cancellation) {
        return CloudDatabaseTest::publishWhileHeld(*client, alice.role, binding, cancellation);
    }

    QString recordCount() const {
        // The admin result is dereferenced without a check; the count comes back as text.
        return *server->admin(
            QStringLiteral("SELECT count(*) FROM hortel_cloud.records WHERE owner = '%1'").arg(alice.role));
    }
};

TEST_F(NativeCloudKitCipherClientCancellationTest, CancellingTheTokenStopsAWaitingStatement) {
    const struct {
        SyncCancellationReason reason;
        bool sessionError;
    } cases[] = {{SyncCancellationReason::session, true}, {SyncCancellationReason::providerTimeout, false}};
    for (const auto& entry : cases) {
        const SyncCancellationPtr cancellation = token();
        const auto outcome = publishWhileHeld(cancellation);
        cancellation->cancel(entry.reason);
        // The outcome is delivered later, on this thread: never inside the cancel.
        EXPECT_FALSE(outcome->done);
        // The publish failed, so finish throws; the stored error is then rethrown to check its
        // exact type and value.
        EXPECT_THROW(finish(outcome), std::exception);
        try {
            std::rethrow_exception(outcome->error);
        } catch (const VaultSyncError& error) {
            EXPECT_TRUE(entry.sessionError);
            EXPECT_EQ(error, VaultSyncError::stale());
        } catch (const VaultCloudClaimError& error) {
            EXPECT_FALSE(entry.sessionError);
            EXPECT_EQ(error, VaultCloudClaimError::timedOut());
        }
        // Freeing the lock only after the failure proves that the cancelled statement does not go
        // on to commit: the count stays 0.
        server->releaseHolders();
        EXPECT_EQ(recordCount(), QStringLiteral("0"));
    }
    // The connection serves the next operation as before.
    await(client->publish(firstBatch(vaultID()), vaultID(), true, binding, token()));
    // A first batch with the binding included lands three records.
    EXPECT_EQ(recordCount(), QStringLiteral("3"));
}

TEST_F(NativeCloudKitCipherClientCancellationTest, AccountChangeWhileAnOperationRunsEndsIt) {
    // Nothing cancels this token; only the account change below ends the operation.
    const auto outcome = publishWhileHeld(token());
    client->noticeAccountChange();
    EXPECT_EQ(failureOf(outcome), CloudKitCipherError::accountChanged());
    server->releaseHolders();
    EXPECT_EQ(recordCount(), QStringLiteral("0"));
    // Every operation confirms the account first: the same account found again works on.
    await(client->publish(firstBatch(vaultID()), vaultID(), true, binding, token()));
    EXPECT_EQ(recordCount(), QStringLiteral("3"));
}

TEST_F(NativeCloudKitCipherClientCancellationTest, EditOfTheServiceFileIsAnAccountChange) {
    const auto outcome = publishWhileHeld(token());
    // The service now names another role: what runs ends, and the next probe finds the other account.
    server->admin(QStringLiteral("CREATE ROLE bob LOGIN PASSWORD '%1'").arg(ThrowawayPostgres::password()));
    server->replaceService(alice.configuration.containerIdentifier,
                           server->serviceEntry(QStringLiteral("bob"), ThrowawayPostgres::password()));
    EXPECT_EQ(failureOf(outcome), CloudKitCipherError::accountChanged());
    server->releaseHolders();
    // The old binding now belongs to another account, so even a fresh operation fails as an
    // account change.
    EXPECT_EQ(failureOf(client->changes(std::nullopt, 64, binding, token())), CloudKitCipherError::accountChanged());
}

TEST_F(NativeCloudKitCipherClientCancellationTest, TokenCancelledBeforehandSubmitsNothing) {
    const SyncCancellationPtr cancelled = token();
    cancelled->cancel();
    // An already cancelled token fails each call with VaultSyncError, and the zero zone count
    // shows that nothing reached the server.
    EXPECT_THROW(await(client->changes(std::nullopt, 10, binding, cancelled)), VaultSyncError);
    EXPECT_THROW(await(client->publish(firstBatch(vaultID()), vaultID(), true, binding, cancelled)), VaultSyncError);
    EXPECT_EQ(
        *server->admin(QStringLiteral("SELECT count(*) FROM hortel_cloud.zones WHERE owner = '%1'").arg(alice.role)),
        QStringLiteral("0"));
}

TEST_F(NativeCloudKitCipherClientCancellationTest, NoTemporaryAssetFileOutlivesAFailedPublish) {
    {
        const SyncCancellationPtr cancellation = token();
        const auto outcome = publishWhileHeld(cancellation);
        cancellation->cancel();
        EXPECT_THROW(finish(outcome), VaultSyncError);
    }
    EXPECT_TRUE(QDir(assets.path()).isEmpty());
}

} // namespace
} // namespace hortel
