/*
 * Runs jobs through QtConcurrent on a private QThreadPool whose thread limit can be set; the
 * destructor waits for the jobs already started.
 */
#include "scheduling/SystemVaultBackgroundExecutor.h"

#include <QtConcurrent>

namespace hortel {

SystemVaultBackgroundExecutor::SystemVaultBackgroundExecutor() = default;

SystemVaultBackgroundExecutor::SystemVaultBackgroundExecutor(int maxThreads) {
    pool_.setMaxThreadCount(maxThreads);
}

SystemVaultBackgroundExecutor::~SystemVaultBackgroundExecutor() {
    pool_.waitForDone();
}

QFuture<void> SystemVaultBackgroundExecutor::start(std::function<void()> job) {
    return QtConcurrent::run(&pool_, std::move(job));
}

} // namespace hortel
