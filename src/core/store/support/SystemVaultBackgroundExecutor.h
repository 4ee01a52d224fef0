#pragma once

#include "store/support/VaultBackgroundExecutor.h"

#include <QThreadPool>

namespace hortel {

// Qt Concurrent on a pool of its own. Destroying the executor waits for the jobs it has started.
class SystemVaultBackgroundExecutor final : public VaultBackgroundExecutor {
public:
    SystemVaultBackgroundExecutor();
    ~SystemVaultBackgroundExecutor() override;

    QFuture<void> start(std::function<void()> job) override;

private:
    QThreadPool pool_;
};

} // namespace hortel
