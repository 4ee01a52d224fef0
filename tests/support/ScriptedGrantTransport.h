#pragma once

#include "sync-model/VaultSyncTransporting.h"

#include <coroutine>
#include <deque>
#include <exception>
#include <vector>

namespace hortel {

// A folder transport whose grant the test drives. By default a grant answers at once with the bookmark (or
// throws the scripted error); with holdGrants set it waits until the test releases it, so the test can lock
// the store or start another grant meanwhile. Discovery and exchange are not served.
class ScriptedGrantTransport final : public VaultSyncTransporting {
public:
    ScriptedGrantTransport() = default;
    ScriptedGrantTransport(const ScriptedGrantTransport&) = delete;
    ScriptedGrantTransport& operator=(const ScriptedGrantTransport&) = delete;
    // Grants still waiting are released.
    ~ScriptedGrantTransport() override;

    QCoro::Task<SyncDiscovery> discover(SyncAccessRequest request) override;
    QCoro::Task<SyncExchangeResult> exchange(SyncExchangeRequest request) override;
    QCoro::Task<QByteArray> grant(SyncAccessRequest request) override;

    // Resumes the oldest waiting grant; its caller has resumed when this returns. False when none waits.
    bool release();
    int waiting() const { return int(waiting_.size()); }

    QByteArray bookmark = QByteArrayLiteral("bookmark");
    std::exception_ptr error;
    bool holdGrants = false;
    std::vector<SyncAccessRequest> requests;

private:
    struct Park;
    std::deque<std::coroutine_handle<>> waiting_;
};

} // namespace hortel
