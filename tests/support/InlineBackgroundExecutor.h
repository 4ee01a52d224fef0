#pragma once

#include "scheduling/VaultBackgroundExecutor.h"

namespace hortel {

// Runs each job at once on the calling thread, so an awaiting coroutine continues without suspending.
class InlineBackgroundExecutor final : public VaultBackgroundExecutor {
public:
    QFuture<void> start(std::function<void()> job) override {
        ++calls_;
        job();
        return QtFuture::makeReadyFuture();
    }

    int calls() const { return calls_; }

private:
    int calls_ = 0;
};

} // namespace hortel
