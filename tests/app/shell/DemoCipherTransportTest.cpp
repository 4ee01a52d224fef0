/*
 * Checks that the demo's cipher transport never reaches a remote store. Discovery finishes with an
 * empty result. A cancelled token turns discovery into an error whose type and code follow the
 * cancellation reason. Grant and exchange fail as invalid whatever the token. Each test drives a
 * transport call through observe, reads the finished TaskOutcome, and unwraps errors with
 * failureCode.
 */
#include "shell/DemoCipherTransport.h"

#include "support/TaskOutcome.h"
#include "sync-model/VaultCloudClaimError.h"
#include "sync-model/VaultSyncError.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

// Builds an access request for "/sync" with both optional parts left empty, so each test varies
// only the cancellation token.
SyncAccessRequest request(const SyncCancellationPtr& token) {
    return SyncAccessRequest(QStringLiteral("/sync"), std::nullopt, std::nullopt, token);
}

// The code of the error a finished task ended with, when it is an Error.
template <typename Error, typename T>
std::optional<typename Error::Code> failureCode(const std::shared_ptr<TaskOutcome<T>>& outcome) {
    // An unfinished task, or one that succeeded, also gives nullopt, so a failed expectation shows
    // only the value and not which of these happened.
    if (!outcome->done || !outcome->error)
        return std::nullopt;
    // Rethrowing is the only way to inspect the stored exception_ptr. An error of any other type
    // falls to the catch-all and gives nullopt, so the comparison with the expected code fails
    // instead of the exception escaping.
    try {
        std::rethrow_exception(outcome->error);
    } catch (const Error& error) {
        return error.code();
    } catch (...) {
    }
    return std::nullopt;
}

TEST(DemoCipherTransport, DiscoveryFindsNothing) {
    DemoCipherTransport transport;
    const auto outcome = observe(transport.discover(request(SyncCancellation::make())));
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error);
    const SyncDiscovery& found = *outcome->value;
    EXPECT_TRUE(found.candidates.isEmpty());
    EXPECT_FALSE(found.journalExists);
    EXPECT_FALSE(found.moreCandidates);
    EXPECT_FALSE(found.backendBinding);
    EXPECT_TRUE(found.observedVaultIDs.isEmpty());
    EXPECT_FALSE(found.legacyWarning);
}

TEST(DemoCipherTransport, DiscoveryEndsWithTheErrorOfACancelledToken) {
    DemoCipherTransport transport;
    const SyncCancellationPtr session = SyncCancellation::make();
    session->cancel(SyncCancellationReason::session);
    // The session reason ends discovery with a stale sync error, while the provider timeout below
    // ends it with a timed-out cloud claim error, so the same call yields two different exception
    // types.
    EXPECT_EQ(failureCode<VaultSyncError>(observe(transport.discover(request(session)))), VaultSyncError::Code::stale);

    const SyncCancellationPtr timeout = SyncCancellation::make();
    timeout->cancel(SyncCancellationReason::providerTimeout);
    EXPECT_EQ(failureCode<VaultCloudClaimError>(observe(transport.discover(request(timeout)))),
              VaultCloudClaimError::Code::timedOut);
}

TEST(DemoCipherTransport, ExchangeAndGrantAreRefusedWhateverTheToken) {
    // The body runs with a live and then a cancelled token. Even with a cancelled session token
    // both calls report invalid rather than stale, so the refusal does not depend on cancellation.
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled token" : "live token");
        DemoCipherTransport transport;
        const SyncCancellationPtr token = SyncCancellation::make();
        if (cancelled)
            token->cancel(SyncCancellationReason::session);

        EXPECT_EQ(failureCode<VaultSyncError>(observe(transport.grant(request(token)))), VaultSyncError::Code::invalid);
        // The exchange request carries empty values in its four fields after the access request.
        EXPECT_EQ(failureCode<VaultSyncError>(
                      observe(transport.exchange(SyncExchangeRequest{request(token), {}, {}, {}, {}}))),
                  VaultSyncError::Code::invalid);
    }
}

} // namespace
} // namespace hortel
