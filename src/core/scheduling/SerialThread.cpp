/*
 * Runs posted jobs one at a time on a single std::thread. post appends under the mutex and
 * signals; serve waits, pops the front job and runs it outside the lock; the destructor sets
 * ending_ and joins.
 */
#include "scheduling/SerialThread.h"

#include <utility>

namespace hortel {

SerialThread::SerialThread() : thread_([this] { serve(); }) {}

SerialThread::~SerialThread() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    posted_.notify_one();
    thread_.join();
}

void SerialThread::post(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    posted_.notify_one();
}

void SerialThread::serve() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            posted_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            // It returns only when ending_ is set and the queue is empty, so jobs posted before
            // destruction still run.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace hortel
