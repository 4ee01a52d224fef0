/*
 * Supplies the alarms that claim deadlines run on. The default is a single background thread
 * keeping a due-time-ordered map, and the alternative hands each alarm to a VaultScheduler bound
 * to a context object this adapter owns. Both wrap the work in a WorkAlarm whose take hands the
 * work out once, so fire and cancel, whichever comes first, decide whether it runs. The
 * process-wide instance is created on first call and then shared.
 */
#include "folder-transport/VaultCloudDeadlines.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace hortel {

namespace {

// The work of one alarm until it runs or is cancelled. Cancelling drops the work at once, so that what it holds
// (a claim's gate) does not wait for the due time to be released.
class WorkAlarm final : public VaultCloudAlarm {
public:
    explicit WorkAlarm(VaultCloudDeadlineScheduling::Work work) : work_(std::move(work)) {}

    // Dropping the function here releases what it captured right away, not at the due time.
    void cancel() override { (void)take(); }

    void fire() {
        // Runs outside the alarm's lock, so the work may cancel or schedule alarms itself.
        if (const auto work = take())
            work();
    }

private:
    VaultCloudDeadlineScheduling::Work take() {
        const std::lock_guard lock(mutex_);
        // Exchanging under the lock means a racing fire and cancel cannot both obtain the work.
        return std::exchange(work_, nullptr);
    }

    std::mutex mutex_;
    VaultCloudDeadlineScheduling::Work work_;
};

// One thread that runs due alarms in the order of their due times (the order of scheduling among equal ones).
class DeadlineThread {
public:
    DeadlineThread() : thread_([this] { loop(); }) {}
    DeadlineThread(const DeadlineThread&) = delete;
    DeadlineThread& operator=(const DeadlineThread&) = delete;
    ~DeadlineThread() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void add(std::chrono::steady_clock::time_point due, std::shared_ptr<WorkAlarm> alarm) {
        {
            const std::lock_guard lock(mutex_);
            // The sequence number breaks ties: two alarms due at the same instant with numbers 4
            // and 5 run in that order.
            due_.emplace(std::pair(due, next_++), std::move(alarm));
        }
        changed_.notify_all();
    }

private:
    void loop() {
        pthread_setname_np(pthread_self(), "cloud-deadlines");
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // Any wake-up goes back to the loop test, so stopping, a spurious wake or a newly
            // added earlier alarm is handled again.
            if (due_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto first = due_.begin();
            if (first->first.first > std::chrono::steady_clock::now()) {
                changed_.wait_until(lock, first->first.first);
                continue;
            }
            // The entry is removed and the lock released before firing, because the work may call
            // add, as a re-cancel reschedule does, and add takes this lock.
            const std::shared_ptr<WorkAlarm> alarm = std::move(first->second);
            due_.erase(first);
            lock.unlock();
            alarm->fire();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::pair<std::chrono::steady_clock::time_point, quint64>, std::shared_ptr<WorkAlarm>> due_;
    quint64 next_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

class SystemDeadlines final : public VaultCloudDeadlineScheduling {
public:
    std::shared_ptr<VaultCloudAlarm> schedule(double seconds, Work work) override {
        auto alarm = std::make_shared<WorkAlarm>(std::move(work));
        // Negative delays run as soon as possible. The cast to nanoseconds is needed because
        // adding a double duration would change the time_point's type.
        const auto delay = std::chrono::duration<double>(seconds > 0 ? seconds : 0.0);
        thread_.add(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay),
                    alarm);
        return alarm;
    }

private:
    DeadlineThread thread_;
};

} // namespace

ScheduledVaultCloudDeadlines::ScheduledVaultCloudDeadlines(std::shared_ptr<VaultScheduler> scheduler)
    : scheduler_(std::move(scheduler)), context_(std::make_unique<QObject>()) {}

std::shared_ptr<VaultCloudAlarm> ScheduledVaultCloudDeadlines::schedule(double seconds, Work work) {
    auto alarm = std::make_shared<WorkAlarm>(std::move(work));
    // The call is bound to context_, the object this adapter owns, and zero is the shortest delay
    // passed on.
    scheduler_->after(seconds > 0 ? seconds : 0.0, context_.get(), [alarm] { alarm->fire(); });
    return alarm;
}

std::shared_ptr<VaultCloudDeadlineScheduling> systemVaultCloudDeadlines() {
    // Created on the first call, and kept until static destruction joins its thread; alarms still
    // pending then are dropped unrun.
    static const auto shared = std::make_shared<SystemDeadlines>();
    return shared;
}

} // namespace hortel
