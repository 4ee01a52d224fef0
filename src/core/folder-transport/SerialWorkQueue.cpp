/*
 * Runs jobs one at a time on a private pool limited to one thread; destruction waits until queued
 * jobs finish.
 */
#include "folder-transport/SerialWorkQueue.h"

#include <QtConcurrent>

namespace hortel {

SerialWorkQueue::SerialWorkQueue() {
    pool_.setMaxThreadCount(1);
}

SerialWorkQueue::~SerialWorkQueue() {
    pool_.waitForDone();
}

QFuture<void> SerialWorkQueue::start(std::function<void()> job) {
    return QtConcurrent::run(&pool_, std::move(job));
}

} // namespace hortel
