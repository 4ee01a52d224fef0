#pragma once

#include "sync-model/VaultSyncTransporting.h"

#include <QList>
#include <QPromise>

#include <deque>
#include <functional>
#include <memory>

namespace hortel {

// A transport whose discovery answers what the test scripts. With gating on, each discovery waits until the
// test releases it, so a test can lock, cancel or start something else while a discovery is pending.
class ScriptedSyncTransport final : public VaultSyncTransporting {
public:
    ScriptedSyncTransport() = default;
    ScriptedSyncTransport(const ScriptedSyncTransport&) = delete;
    ScriptedSyncTransport& operator=(const ScriptedSyncTransport&) = delete;
    ~ScriptedSyncTransport() override;

    QCoro::Task<SyncDiscovery> discover(SyncAccessRequest request) override;
    // Answers with exchangeAnswer; without one it fails as invalid. Gated like a discovery when gateExchanges.
    QCoro::Task<SyncExchangeResult> exchange(SyncExchangeRequest request) override;

    // Called for each discovery once it may answer; it may throw. Default: nothing found.
    std::function<SyncDiscovery()> answer = [] { return SyncDiscovery{}; };
    bool gated = false;
    std::function<SyncExchangeResult(const SyncExchangeRequest&)> exchangeAnswer;
    bool gateExchanges = false;

    int discoverCalls() const { return int(requests_.size()); }
    const QList<SyncAccessRequest>& requests() const { return requests_; }
    int exchangeCalls() const { return int(exchanges_.size()); }
    const QList<SyncExchangeRequest>& exchanges() const { return exchanges_; }
    int heldCount() const { return int(held_.size()); }
    // Lets the oldest held discovery or exchange answer; the awaiting side has resumed when this returns.
    bool releaseNext();

private:
    QFuture<void> hold();

    QList<SyncAccessRequest> requests_;
    QList<SyncExchangeRequest> exchanges_;
    std::deque<std::shared_ptr<QPromise<void>>> held_;
};

} // namespace hortel
