/*
 * Checks the sync model's request and record types and the transport interface, with each QCoro
 * task run to its end by outcome on the test's event loop. SyncAccessRequest is checked for the
 * legacy names it reports for each backend, for refusing a null cancellation token, and for copies
 * that share one token. The unconfigured transport fails discover and exchange with its own error
 * even when the token is already cancelled, and grant fails without cancelling an active token.
 * BlockingTransport shows that a token cancelled on another thread ends an exchange running on a
 * pool thread, with one message for each cancellation reason.
 */
#include "sync-model/UnconfiguredVaultSyncTransport.h"
#include "sync-model/VaultCloudClaimError.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include "support/TaskOutcome.h"

#include <QCoreApplication>
#include <QTest>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <semaphore>
#include <thread>
#include <type_traits>

namespace hortel {
namespace {

// Builds a folder request at a fixed path with both optional arguments empty. The token defaults
// to a fresh one; tests pass their own token to cancel it, or pass nullptr to trigger the
// constructor's token check.
SyncAccessRequest folderRequest(SyncCancellationPtr token = SyncCancellation::make()) {
    return SyncAccessRequest(QStringLiteral("/known"), std::nullopt, std::nullopt, std::move(token));
}

// A cloud access built from fixed configuration values, with its second member set to
// std::nullopt; LegacyNamesFollowTheBackend relies on that member being empty.
VaultCloudKitSyncAccess cloudAccess() {
    return {{QStringLiteral("ABCDE12345"), QStringLiteral("org.example.app"), QStringLiteral("iCloud.org.example.app"),
             VaultCloudKitConfiguration::Environment::production, QStringLiteral("VaultCipherJournalV1")},
            std::nullopt};
}

// Runs a task to its end on the test's event loop and reports the message of what it threw, if anything.
template <typename T> QString outcome(QCoro::Task<T> task) {
    // observe starts the task and returns a shared record whose done and error fields are read
    // below. The 10000 ms limit turns a task that never finishes into "still running" instead of a
    // hung test.
    const auto observed = observe(std::move(task));
    if (!QTest::qWaitFor([&] { return observed->done; }, 10000))
        return QStringLiteral("still running");
    if (!observed->error)
        return QStringLiteral("ok");
    // An exception_ptr can only be inspected by rethrowing it. Any MessageError gives its own
    // message; any other exception collapses to one fixed text, so a wrong exception type still
    // fails the comparison.
    try {
        std::rethrow_exception(observed->error);
    } catch (const MessageError& error) {
        return error.message();
    } catch (...) {
        return QStringLiteral("unexpected error");
    }
}

// A folder request reports the morvane names unless a product's names are passed to it. A cloud
// request reports the morvane names and starts with no expected account binding.
TEST(SyncAccessRequest, LegacyNamesFollowTheBackend) {
    EXPECT_EQ(folderRequest().legacyNames(), VaultLegacyNames::morvane());
    const VaultLegacyNames product = VaultLegacyNames::namespaced(QStringLiteral("de.example.product"));
    const SyncAccessRequest folder(QStringLiteral("/known"), QStringLiteral("/chosen"), QByteArray("b"),
                                   SyncCancellation::make(), product);
    EXPECT_EQ(folder.legacyNames(), product);
    EXPECT_EQ(SyncAccessRequest(cloudAccess(), SyncCancellation::make()).legacyNames(), VaultLegacyNames::morvane());
    EXPECT_FALSE(std::get<VaultCloudKitSyncAccess>(SyncAccessRequest(cloudAccess(), SyncCancellation::make()).context())
                     .expectedAccountBinding);
}

TEST(SyncAccessRequest, IsNeverWithoutAToken) {
    // There is no default constructor, and both constructors abort with a message containing
    // "cancellation token" when given nullptr.
    static_assert(!std::is_default_constructible_v<SyncAccessRequest>);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(folderRequest(nullptr), "cancellation token");
    EXPECT_DEATH(SyncAccessRequest(cloudAccess(), nullptr), "cancellation token");
}

TEST(SyncAccessRequest, CopiesShareTheirToken) {
    const SyncAccessRequest original = folderRequest();
    // The copy's token pointer refers to the same SyncCancellation, so cancelling through the copy
    // makes the original's check throw VaultSyncError.
    const SyncAccessRequest copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    copy.cancellation()->cancel();
    EXPECT_THROW(original.cancellation()->check(), VaultSyncError);
}

TEST(SyncRecords, DefaultsAreEmpty) {
    const SyncExchangeResult result;
    EXPECT_TRUE(result.files.isEmpty() && result.acknowledged.isEmpty() && result.observedVaultIDs.isEmpty());
    EXPECT_FALSE(result.legacyCurrent || result.legacyWarning || result.proposedCheckpoint || result.backendBinding);
    EXPECT_FALSE(result.more);
    const SyncDiscovery discovery;
    EXPECT_FALSE(discovery.moreCandidates || discovery.backendBinding || discovery.legacyWarning);
    const SyncExchangeRequest request{folderRequest(), QString(64, u'a'), {}, {}, {}};
    EXPECT_TRUE(request.known.isEmpty());
    EXPECT_FALSE(request.checkpoint);
}

TEST(UnconfiguredVaultSyncTransport, FailsAsUnconfiguredAndGrantsNothing) {
    UnconfiguredVaultSyncTransport transport;
    const QString unconfigured = VaultSyncBackendError::unconfigured().message();
    auto cancelled = SyncCancellation::make();
    // The token is cancelled before the call, yet discover still reports unconfigured rather than
    // a cancellation error.
    cancelled->cancel();
    EXPECT_EQ(outcome(transport.discover(folderRequest(cancelled))), unconfigured);
    const SyncExchangeRequest exchange{
        folderRequest(), QString(64, u'a'), {{QStringLiteral("x"), QByteArray("y")}}, {}, {}};
    EXPECT_EQ(outcome(transport.exchange(exchange)), unconfigured);
    // exchange takes its request by value, so the caller's single pending entry is still there
    // after the failure.
    EXPECT_EQ(exchange.pending.size(), 1);

    auto active = SyncCancellation::make();
    // grant fails with the invalid error, and check not throwing afterwards shows the active token
    // was left uncancelled.
    EXPECT_EQ(outcome(transport.grant(folderRequest(active))), VaultSyncError::invalid().message());
    EXPECT_NO_THROW(active->check());
}

// A transport whose exchange works on a pool thread until its token stops it.
class BlockingTransport final : public VaultSyncTransporting {
public:
    // Released by the pool thread as soon as its work begins, so the canceller thread cancels only
    // once the exchange is underway.
    std::binary_semaphore started{0};

    QCoro::Task<SyncDiscovery> discover(SyncAccessRequest) override { co_return SyncDiscovery{}; }

    QCoro::Task<SyncExchangeResult> exchange(SyncExchangeRequest request) override {
        auto token = request.access.cancellation();
        // Named first: g++ 12 destroys temporaries inside a co_await expression twice.
        QFuture<void> work = QtConcurrent::run([this, token] {
            started.release();
            std::binary_semaphore stopped{0};
            // The pool thread blocks on a local semaphore that only the token's cancel hook
            // releases. The hook is removed before the lambda returns because it captures stopped
            // by reference.
            const QUuid hook = token->onCancel([&stopped](SyncCancellationReason) { stopped.release(); });
            stopped.acquire();
            token->removeCancelHook(hook);
        });
        co_await work;
        // Once the work ends, check throws the error for the token's reason, so a cancelled
        // exchange never reaches co_return.
        request.access.cancellation()->check();
        co_return SyncExchangeResult{};
    }
};

TEST(VaultSyncTransporting, ExchangeIsStoppedFromAnotherThreadThroughItsToken) {
    // Each reason yields its own message: a session cancel reads as stale, and a provider timeout
    // reads as the cloud claim timeout.
    const std::pair<SyncCancellationReason, QString> cases[] = {
        {SyncCancellationReason::session, VaultSyncError::stale().message()},
        {SyncCancellationReason::providerTimeout, VaultCloudClaimError::timedOut().message()},
    };
    for (const auto& [reason, message] : cases) {
        BlockingTransport transport;
        auto token = SyncCancellation::make();
        // A separate thread waits for the work to start and then cancels, so the cancellation
        // really crosses threads.
        std::thread canceller([&transport, token, reason = reason] {
            transport.started.acquire();
            token->cancel(reason);
        });
        SyncExchangeRequest request{folderRequest(token), QString(64, u'a'), {}, {}, {}};
        EXPECT_EQ(outcome(transport.exchange(std::move(request))), message);
        // Joined only after outcome returns, since the canceller may still be inside cancel when
        // the task has already ended.
        canceller.join();
    }
}

} // namespace
} // namespace hortel
