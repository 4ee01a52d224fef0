#pragma once

#include "session/SessionEventSource.h"
#include "session/SessionTicker.h"
#include "session/SleepInhibitor.h"

#include <functional>
#include <memory>

namespace hortel::testing {

// A source the test speaks through. It stays readable after the monitor that owns it is gone only through
// the state it shares with the test.
class FakeEventSource final : public SessionEventSource {
public:
    struct Shared {
        Report report;
        int starts = 0;
        int stops = 0;
    };

    explicit FakeEventSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void start(Report report) override {
        ++shared_->starts;
        shared_->report = std::move(report);
    }
    void stop() override {
        ++shared_->stops;
        shared_->report = nullptr;
    }

private:
    std::shared_ptr<Shared> shared_;
};

class ManualTicker final : public SessionTicker {
public:
    struct Shared {
        Tick tick;
        int stops = 0;
    };

    explicit ManualTicker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void start(Tick tick) override { shared_->tick = std::move(tick); }
    void stop() override {
        ++shared_->stops;
        shared_->tick = nullptr;
    }

private:
    std::shared_ptr<Shared> shared_;
};

// Records whether sleep is held off, and lets the test look around at each change.
class FakeSleepInhibitor final : public SleepInhibitor {
public:
    void hold() override {
        held = true;
        if (onChange)
            onChange(true);
    }
    void release() override {
        held = false;
        if (onChange)
            onChange(false);
    }

    bool held = false;
    std::function<void(bool held)> onChange;
};

} // namespace hortel::testing
