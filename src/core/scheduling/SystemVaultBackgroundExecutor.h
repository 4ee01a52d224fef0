#pragma once

#include "scheduling/VaultBackgroundExecutor.h"

#include <QThreadPool>

namespace hortel {

// Qt Concurrent on a pool of its own. Destroying the executor waits for the jobs it has started.
class SystemVaultBackgroundExecutor final : public VaultBackgroundExecutor {
public:
    SystemVaultBackgroundExecutor();
    // At most this many jobs at a time; with one, jobs run one after another in the order started.
    explicit SystemVaultBackgroundExecutor(int maxThreads);
    ~SystemVaultBackgroundExecutor() override;

    QFuture<void> start(std::function<void()> job) override;

private:
    QThreadPool pool_;
};

} // namespace hortel
