/*
 * Serves grants from public fields the test sets. With holdGrants, each grant parks its coroutine
 * handle in waiting_. release resumes parked grants oldest first, and the destructor resumes every
 * one still parked before the members are gone.
 */
#include "support/ScriptedGrantTransport.h"

#include "sync-model/VaultSyncBackendError.h"

namespace hortel {

struct ScriptedGrantTransport::Park {
    std::deque<std::coroutine_handle<>>* waiting;

    // Never ready, so each co_await on a Park suspends and queues the grant.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) { waiting->push_back(caller); }
    void await_resume() const noexcept {}
};

ScriptedGrantTransport::~ScriptedGrantTransport() {
    while (release()) {
    }
}

QCoro::Task<SyncDiscovery> ScriptedGrantTransport::discover(SyncAccessRequest) {
    throw VaultSyncBackendError::unconfigured();
    co_return SyncDiscovery();
}

QCoro::Task<SyncExchangeResult> ScriptedGrantTransport::exchange(SyncExchangeRequest) {
    throw VaultSyncBackendError::unconfigured();
    co_return SyncExchangeResult();
}

QCoro::Task<QByteArray> ScriptedGrantTransport::grant(SyncAccessRequest request) {
    // The request is recorded at once, even for a grant that then waits.
    requests.push_back(request);
    // Read before a possible wait: this object may be gone when the grant resumes.
    const QByteArray answer = bookmark;
    const std::exception_ptr failure = error;
    if (holdGrants) {
        Park park{&waiting_};
        co_await park;
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

bool ScriptedGrantTransport::release() {
    if (waiting_.empty())
        return false;
    const std::coroutine_handle<> caller = waiting_.front();
    waiting_.pop_front();
    // The parked grant runs on from its wait within this call, before release returns.
    caller.resume();
    return true;
}

} // namespace hortel
