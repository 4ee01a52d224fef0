/*
 * Gates discoveries and exchanges on started QPromises kept in held_. A gated call records its
 * request, awaits the promise's future, and answers only after releaseNext finishes the oldest
 * promise. The destructor finishes any promise still held.
 */
#include "support/ScriptedSyncTransport.h"

#include "sync-model/VaultSyncError.h"

#include <QCoreApplication>
#include <QCoroFuture>

namespace hortel {

ScriptedSyncTransport::~ScriptedSyncTransport() {
    for (const std::shared_ptr<QPromise<void>>& promise : held_)
        promise->finish();
}

QFuture<void> ScriptedSyncTransport::hold() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    held_.push_back(promise);
    return promise->future();
}

QCoro::Task<SyncDiscovery> ScriptedSyncTransport::discover(SyncAccessRequest request) {
    requests_.append(request);
    if (gated) {
        QFuture<void> released = hold();
        co_await released;
    }
    co_return answer();
}

QCoro::Task<SyncExchangeResult> ScriptedSyncTransport::exchange(SyncExchangeRequest request) {
    exchanges_.append(request);
    if (gateExchanges) {
        QFuture<void> released = hold();
        co_await released;
    }
    // Checked after the gate, so a released exchange without exchangeAnswer still fails.
    if (!exchangeAnswer)
        throw VaultSyncError::invalid();
    co_return exchangeAnswer(request);
}

bool ScriptedSyncTransport::releaseNext() {
    if (held_.empty())
        return false;
    // Held by its own shared pointer, so the promise outlives its removal from held_ while it is
    // finished.
    const std::shared_ptr<QPromise<void>> promise = held_.front();
    held_.pop_front();
    promise->finish();
    // A future's completion reaches its watcher as a posted event; deliver it now.
    QCoreApplication::sendPostedEvents();
    return true;
}

} // namespace hortel
