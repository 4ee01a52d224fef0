/*
 * Queues each started job together with an already started QPromise, and runs jobs only when the
 * test calls releaseNext() or releaseAll(), oldest first. After each job the promise is finished
 * and posted events are sent at once. dropAll() and the destructor discard held jobs unrun, and
 * their promises are destroyed unfinished.
 */
#include "support/GatedBackgroundExecutor.h"

#include <QCoreApplication>

namespace hortel {
namespace {

// A future's completion reaches its watcher as a posted event; deliver it now.
void deliverCompletions() {
    QCoreApplication::sendPostedEvents();
}

} // namespace

GatedBackgroundExecutor::~GatedBackgroundExecutor() {
    dropAll();
}

QFuture<void> GatedBackgroundExecutor::start(std::function<void()> job) {
    ++calls_;
    auto promise = std::make_unique<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    held_.push_back(Held{std::move(job), std::move(promise)});
    return future;
}

bool GatedBackgroundExecutor::releaseNext() {
    if (held_.empty())
        return false;
    Held held = std::move(held_.front());
    held_.pop_front();
    held.job();
    held.promise->finish();
    deliverCompletions();
    return true;
}

void GatedBackgroundExecutor::releaseAll() {
    while (releaseNext()) {
    }
}

void GatedBackgroundExecutor::dropAll() {
    if (held_.empty())
        return;
    // Destroying an unfinished QPromise cancels its future, and that cancellation is delivered
    // right after.
    held_.clear();
    deliverCompletions();
}

} // namespace hortel
