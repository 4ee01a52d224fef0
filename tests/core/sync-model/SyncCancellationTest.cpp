/*
 * Tests the cancellation token used by sync. A token keeps the first reason it was cancelled with,
 * and that reason decides what check() throws. A separate session flag turns on with every session
 * cancel. Hooks filed with onCancel run once on the first cancel, or at once if filed after it,
 * and can be taken back by the id onCancel returns. Links pass a parent's cancel to a child while
 * they live. The tests cover reason order, hook removal and re-entry, throwing hooks, racing
 * registration, and dropping a hook that owns a link to its own token.
 */
#include "sync-model/SyncCancellation.h"
#include "sync-model/VaultCloudClaimError.h"
#include "sync-model/VaultSyncError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace hortel {
namespace {

using Reason = SyncCancellationReason;

// What check() throws: nothing, "stale" or "timedOut".
std::string checkOutcome(const SyncCancellation& token) {
    // Only the two expected error types are caught; any other exception leaves this helper and
    // gtest reports it as a failure.
    try {
        token.check();
        return "active";
    } catch (const VaultSyncError& error) {
        // "other" keeps a VaultSyncError with the wrong code from passing as "stale" or "active".
        return error == VaultSyncError::stale() ? "stale" : "other";
    } catch (const VaultCloudClaimError& error) {
        return error == VaultCloudClaimError::timedOut() ? "timedOut" : "other";
    }
}

// The outcome follows the first cancel in each list, while the session flag is set by any session
// cancel. For example, "timeout then session" still throws timedOut, yet isSessionCancelled() is
// true.
TEST(SyncCancellation, FirstReasonWinsAndSessionFlagFollowsEverySessionCancel) {
    struct Case {
        const char* name;
        std::vector<Reason> cancels;
        std::string outcome;
        bool sessionCancelled;
    };
    const Case cases[] = {
        {"new token", {}, "active", false},
        {"session", {Reason::session}, "stale", true},
        {"timeout", {Reason::providerTimeout}, "timedOut", false},
        {"timeout then session", {Reason::providerTimeout, Reason::session}, "timedOut", true},
        {"session then timeout", {Reason::session, Reason::providerTimeout}, "stale", true},
        {"timeout twice", {Reason::providerTimeout, Reason::providerTimeout}, "timedOut", false},
    };
    for (const Case& c : cases) {
        SyncCancellation token;
        int hookRuns = 0;
        std::optional<Reason> hookReason;
        // The hook records how often it ran and with which reason, so the test can show it ran
        // once and saw the first reason rather than the last.
        token.onCancel([&](Reason reason) {
            ++hookRuns;
            hookReason = reason;
        });
        for (Reason reason : c.cancels)
            token.cancel(reason);
        EXPECT_EQ(checkOutcome(token), c.outcome) << c.name;
        EXPECT_EQ(token.isSessionCancelled(), c.sessionCancelled) << c.name;
        // Zero runs for an untouched token, and exactly one run however many cancels follow.
        EXPECT_EQ(hookRuns, c.cancels.empty() ? 0 : 1) << c.name;
        if (!c.cancels.empty()) {
            EXPECT_EQ(hookReason, c.cancels.front()) << c.name;
        }
    }
}

// cancel() without an argument behaves like a session cancel, both for check() and for the session
// flag.
TEST(SyncCancellation, DefaultReasonIsSession) {
    SyncCancellation token;
    token.cancel();
    EXPECT_EQ(checkOutcome(token), "stale");
    EXPECT_TRUE(token.isSessionCancelled());
}

// Hooks 0 to 2 stay filed, and hook 3 is removed before any cancel. After two cancels the runs are
// therefore {1, 1, 1, 0}.
TEST(SyncCancellation, HooksRunOnceRemovedHooksNeverLateHooksAtOnce) {
    SyncCancellation token;
    std::vector<int> runs(4, 0);
    for (int i = 0; i < 3; ++i)
        token.onCancel([&runs, i](Reason) { ++runs[size_t(i)]; });
    const QUuid removed = token.onCancel([&runs](Reason) { ++runs[3]; });
    token.removeCancelHook(removed);
    token.removeCancelHook(QUuid::createUuid()); // names nothing: no effect
    token.cancel(Reason::providerTimeout);
    token.cancel(Reason::session);
    EXPECT_EQ(runs, (std::vector<int>{1, 1, 1, 0}));

    // A hook filed on an already cancelled token runs inside onCancel. It gets the first reason,
    // providerTimeout, not the later session.
    std::optional<Reason> lateReason;
    const QUuid late = token.onCancel([&](Reason reason) { lateReason = reason; });
    EXPECT_EQ(lateReason, Reason::providerTimeout);
    token.removeCancelHook(late); // names no filed hook
}

// While hooks run, the token is already cancelled and accepts every other call on itself. The test
// only finishes if cancel lets check, removeCancelHook and onCancel through from inside a hook.
TEST(SyncCancellation, HookMayCallBackIntoTheSameToken) {
    SyncCancellation token;
    QUuid own;
    bool ran = false;
    // `own` is read by reference only when cancel runs the hook, which is after onCancel has
    // returned and the assignment is done.
    own = token.onCancel([&](Reason) {
        EXPECT_THROW(token.check(), VaultSyncError);
        EXPECT_TRUE(token.isSessionCancelled());
        token.removeCancelHook(own);
        // Filing a hook from inside a hook reaches a token that is already cancelled, so the new
        // hook runs at once.
        token.onCancel([](Reason) {});
        ran = true;
    });
    token.cancel();
    EXPECT_TRUE(ran);
}

// Runs `work` on a thread of its own. False when it has not finished in time (a deadlock): the thread is then
// left behind, so the test fails instead of hanging. `work` must own everything it touches.
bool finishesInTime(std::function<void()> work) {
    // The promise lives behind a shared_ptr because the detached thread may outlive this function
    // after a timeout and must still have a promise to set.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread([work = std::move(work), finished] {
        work();
        finished->set_value();
    }).detach();
    // If the wait times out, the thread keeps running detached. That is why `work` must own what
    // it uses.
    return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// The hook is the last owner of a link from the very token it is filed on; dropping the hook ends the link,
// which unregisters itself from that token.
TEST(SyncCancellation, HookOwningALinkToItsOwnTokenIsDroppedWithoutDeadlock) {
    // The hook is dropped in two ways: by explicit removal, or by cancel running and then
    // discarding it.
    struct Case {
        const char* how;
        std::function<void(SyncCancellation&, const QUuid&)> drop;
    };
    const Case cases[] = {
        {"removed", [](SyncCancellation& token, const QUuid& hook) { token.removeCancelHook(hook); }},
        {"run by cancel", [](SyncCancellation& token, const QUuid&) { token.cancel(); }},
    };
    for (const Case& c : cases) {
        auto token = SyncCancellation::make();
        auto child = SyncCancellation::make();
        auto outcome = std::make_shared<std::atomic<bool>>(false);
        // Everything is captured by shared_ptr copies, so a thread left behind after a timeout
        // never touches this stack frame.
        const bool finished = finishesInTime([token, child, outcome, drop = c.drop] {
            auto link = std::make_shared<SyncCancellation::Link>(token, child);
            const QUuid hook = token->onCancel([link](Reason) {});
            // From here the hook's copy is the only owner of the Link. The Link is therefore
            // destroyed inside `drop`, while that same token is handling the removal or the
            // cancel.
            link.reset();
            drop(*token, hook);
            // The token still works afterwards.
            token->onCancel([](Reason) {});
            *outcome = true;
        });
        // ASSERT ends the test on a hang, so the next case does not start beside a stuck thread.
        ASSERT_TRUE(finished) << c.how;
        EXPECT_TRUE(outcome->load()) << c.how;
    }
}

// cancel is noexcept by declaration. Hooks 0 and 3 throw runtime_error, hooks 1 and 4 throw
// VaultSyncError, and hooks 2 and 5 return normally. Each must still run exactly once.
TEST(SyncCancellation, EveryHookRunsOnceWhenHooksThrow) {
    static_assert(noexcept(std::declval<SyncCancellation&>().cancel()));
    auto token = SyncCancellation::make();
    constexpr int hookCount = 6;
    std::vector<int> runs(hookCount, 0);
    for (int i = 0; i < hookCount; ++i) {
        token->onCancel([&runs, i](Reason) {
            ++runs[size_t(i)];
            if (i % 3 == 0)
                throw std::runtime_error("hook failed");
            if (i % 3 == 1)
                throw VaultSyncError::invalid();
        });
    }
    // This link is filed after the six hooks. The child reaching "timedOut" shows that hooks filed
    // after throwing ones still ran.
    SyncCancellation::Link link(token, SyncCancellation::make());

    EXPECT_NO_THROW(token->cancel(Reason::providerTimeout));
    EXPECT_EQ(runs, std::vector<int>(hookCount, 1));
    EXPECT_EQ(checkOutcome(*link.child()), "timedOut");
    // A second cancel runs no hook again, and it throws nothing either.
    EXPECT_NO_THROW(token->cancel());
    EXPECT_EQ(runs, std::vector<int>(hookCount, 1));
}

// A child's own cancel stays with the child. A parent's cancel reaches a linked child, including a
// child linked only after the parent was cancelled.
TEST(SyncCancellation, ChildFollowsParentButNotTheOtherWay) {
    auto parent = SyncCancellation::make();
    {
        SyncCancellation::Link link(parent, SyncCancellation::make());
        link.child()->cancel(Reason::providerTimeout);
        EXPECT_EQ(checkOutcome(*link.child()), "timedOut");
        EXPECT_EQ(checkOutcome(*parent), "active");
    }
    auto child = SyncCancellation::make();
    {
        SyncCancellation::Link link(parent, child);
        parent->cancel();
        EXPECT_EQ(checkOutcome(*child), "stale");
    }
    // A child linked after the parent was cancelled is cancelled at once.
    SyncCancellation::Link late(parent, SyncCancellation::make());
    EXPECT_EQ(checkOutcome(*late.child()), "stale");
}

// The link ends at the closing brace, before the cancel, so the child stays active.
TEST(SyncCancellation, EndedLinkNoLongerReachesTheChild) {
    auto parent = SyncCancellation::make();
    auto child = SyncCancellation::make();
    { SyncCancellation::Link link(parent, child); }
    parent->cancel();
    EXPECT_EQ(checkOutcome(*child), "active");
}

// 4000 hooks (8 threads × 500) are filed while one cancel runs. Each hook lands either before the
// cancel and is run by it, or after and is run by onCancel. Every index must end at exactly 1,
// never 0 or 2.
TEST(SyncCancellation, EveryHookRunsExactlyOnceUnderRacingRegistration) {
    constexpr int threads = 8;
    constexpr int hooksPerThread = 500;
    SyncCancellation token;
    // Atomics cannot be moved, so the vector is sized once here and never grows.
    std::vector<std::atomic<int>> runs(threads * hooksPerThread);
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < hooksPerThread; ++i)
                token.onCancel([&runs, index = t * hooksPerThread + i](Reason) { runs[size_t(index)]++; });
        });
    }
    std::thread canceller([&] {
        while (!go.load())
            std::this_thread::yield();
        token.cancel();
    });
    // One flag releases all nine threads together so that registration and cancel overlap as much
    // as possible.
    go = true;
    for (auto& worker : workers)
        worker.join();
    canceller.join();
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i].load(), 1) << i;
}

// Both messages are compared to the exact text, and the two error values must not compare equal.
TEST(VaultCloudClaimError, MessagesAreExactAndCasesDiffer) {
    EXPECT_EQ(VaultCloudClaimError::cancelled().message(),
              QStringLiteral("Provider-Zugriff abgebrochen; der lokale Hortel bleibt gespeichert."));
    EXPECT_EQ(VaultCloudClaimError::timedOut().message(),
              QStringLiteral("iCloud-Zugriff dauert zu lange; Abbruch angefordert. Lokal gespeicherte Daten und "
                             "ausstehende Übertragung bleiben erhalten."));
    EXPECT_FALSE(VaultCloudClaimError::cancelled() == VaultCloudClaimError::timedOut());
}

} // namespace
} // namespace hortel
