#pragma once

#include "scheduling/VaultBackgroundExecutor.h"

#include <QPromise>

#include <deque>
#include <memory>

namespace hortel {

// Holds each job until the test releases it, so a test can lock or cancel while work is pending. Releasing
// runs the job on the test's thread and delivers the completion at once: the awaiting coroutine has resumed
// when release returns.
class GatedBackgroundExecutor final : public VaultBackgroundExecutor {
public:
    GatedBackgroundExecutor() = default;
    GatedBackgroundExecutor(const GatedBackgroundExecutor&) = delete;
    GatedBackgroundExecutor& operator=(const GatedBackgroundExecutor&) = delete;
    // Drops what is still held, as a pool that is torn down would.
    ~GatedBackgroundExecutor() override;

    QFuture<void> start(std::function<void()> job) override;

    int calls() const { return calls_; }
    int heldCount() const { return int(held_.size()); }
    // Runs the oldest held job. Returns false when none is held.
    bool releaseNext();
    void releaseAll();
    // Drops every held job unrun; the awaiting side sees the work as dropped.
    void dropAll();

private:
    struct Held {
        std::function<void()> job;
        std::unique_ptr<QPromise<void>> promise;
    };

    std::deque<Held> held_;
    int calls_ = 0;
};

} // namespace hortel
