#pragma once

#include "scheduling/SerialThread.h"
#include "scheduling/VaultBackgroundExecutor.h"

namespace hortel {

// Background work one job at a time, in the order it was started, on a thread of its own. Destroying the queue
// waits for the jobs it has started.
class SerialWorkQueue final : public VaultBackgroundExecutor {
public:
    QFuture<void> start(std::function<void()> job) override;

private:
    SerialThread thread_;
};

} // namespace hortel
