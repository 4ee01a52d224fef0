#pragma once

#include "scheduling/VaultScheduler.h"

#include <QObject>

#include <functional>
#include <memory>

namespace hortel {

// Delayed work that can be called off before it starts.
class VaultCloudAlarm {
public:
    virtual ~VaultCloudAlarm() = default;

    // Work that has not started never runs; work already running is not interrupted. Any thread, any number of times.
    virtual void cancel() = 0;
};

// Where claim deadlines and their re-cancel alarms run: one after another, never at the same time, so an
// alarm's work must not block.
class VaultCloudDeadlineScheduling {
public:
    using Work = std::function<void()>;

    virtual ~VaultCloudDeadlineScheduling() = default;

    // Runs the work once the seconds (at least 0) have passed, unless the returned alarm is cancelled first.
    // Callable from any thread.
    virtual std::shared_ptr<VaultCloudAlarm> schedule(double seconds, Work work) = 0;
};

// Alarms as delayed calls of a scheduler, on the thread of a context object the adapter owns: the scheduler
// must be called on that thread only, so this suits a scheduler that the caller's thread drives.
class ScheduledVaultCloudDeadlines final : public VaultCloudDeadlineScheduling {
public:
    explicit ScheduledVaultCloudDeadlines(std::shared_ptr<VaultScheduler> scheduler);

    std::shared_ptr<VaultCloudAlarm> schedule(double seconds, Work work) override;

private:
    std::shared_ptr<VaultScheduler> scheduler_;
    std::unique_ptr<QObject> context_;
};

// The process's one deadline thread, started on first use and shared by every coordinator.
std::shared_ptr<VaultCloudDeadlineScheduling> systemVaultCloudDeadlines();

} // namespace hortel
