/*
 * Builds, for each single read or write, a flock coordinator whose back-off sleep waits on this
 * claim's condition variable instead of sleeping. cancel sets a shared flag under the mutex and
 * wakes every sleeper, so a pending lock wait ends with ECANCELED. The lock wait limit is copied
 * into each new deadline.
 */
#include "folder-transport/VaultCloudClaim.h"

#include "files/FlockDeadline.h"
#include "files/PlatformFileError.h"
#include "files/SystemVaultFileCoordinator.h"

#include <cerrno>

namespace hortel {

FlockVaultCloudClaim::FlockVaultCloudClaim(std::chrono::milliseconds limit) : limit_(limit) {}

std::unique_ptr<VaultFileCoordinating> FlockVaultCloudClaim::coordinator(const QString& path) {
    FlockDeadline deadline;
    deadline.limit = limit_;
    // The back-off between two attempts is where the wait can end early.
    deadline.sleep = [this, path](std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        // The predicate holds at once when cancel came before this sleep, so no wake-up is lost. A
        // time-out of the wait returns false and lets the next lock attempt run.
        if (wake_.wait_for(lock, duration, [this] { return cancelled_; }))
            throw PlatformFileError(ECANCELED, path, QStringLiteral("flock"));
    };
    return std::make_unique<SystemVaultFileCoordinator>(std::move(deadline));
}

QByteArray FlockVaultCloudClaim::reading(const QString& path, VaultFileCoordinating::ReadingOptions options,
                                         const VaultFileCoordinating::ReadingAccessor& accessor) {
    return coordinator(path)->reading(path, options, accessor);
}

void FlockVaultCloudClaim::writing(const QString& path, const VaultFileCoordinating::WritingAccessor& accessor) {
    coordinator(path)->writing(path, accessor);
}

// The flag is set under the same mutex the sleeper checks it under, so a sleeper either sees it or
// is already waiting when notify_all runs.
void FlockVaultCloudClaim::cancel() {
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
}

} // namespace hortel
