/*
 * Adapts SerialThread to the executor interface: each job's promise finishes right after that job
 * has run, in posting order.
 */
#include "scheduling/SerialWorkQueue.h"

#include <QPromise>

#include <memory>

namespace hortel {

QFuture<void> SerialWorkQueue::start(std::function<void()> job) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    thread_.post([promise, job = std::move(job)] {
        job();
        promise->finish();
    });
    return done;
}

} // namespace hortel
