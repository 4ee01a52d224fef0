#include "sync-model/SyncCancellation.h"

#include "sync-model/VaultCloudClaimError.h"
#include "sync-model/VaultSyncError.h"

#include <utility>

namespace hortel {

SyncCancellation::~SyncCancellation() {
    // Hooks never run now, but they are still destroyed outside the lock.
    QHash<QUuid, Hook> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(hooks_);
}

void SyncCancellation::cancel(SyncCancellationReason reason) noexcept {
    QHash<QUuid, Hook> due;
    {
        std::lock_guard lock(mutex_);
        if (reason == SyncCancellationReason::session)
            sessionCancelled_ = true;
        if (reason_)
            return;
        reason_ = reason;
        due.swap(hooks_);
    }
    for (const Hook& hook : std::as_const(due)) {
        try {
            hook(reason);
        } catch (...) {
            // The token is settled already; the remaining hooks still have to run.
        }
    }
}

QUuid SyncCancellation::onCancel(Hook hook) {
    const QUuid id = QUuid::createUuid();
    SyncCancellationReason firstReason;
    {
        std::lock_guard lock(mutex_);
        if (!reason_) {
            hooks_.insert(id, std::move(hook));
            return id;
        }
        firstReason = *reason_;
    }
    hook(firstReason);
    return id;
}

void SyncCancellation::removeCancelHook(const QUuid& id) {
    Hook removed; // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    removed = hooks_.take(id);
}

bool SyncCancellation::isSessionCancelled() const {
    std::lock_guard lock(mutex_);
    return sessionCancelled_;
}

void SyncCancellation::check() const {
    std::optional<SyncCancellationReason> reason;
    {
        std::lock_guard lock(mutex_);
        reason = reason_;
    }
    if (!reason)
        return;
    if (*reason == SyncCancellationReason::providerTimeout)
        throw VaultCloudClaimError::timedOut();
    throw VaultSyncError::stale();
}

SyncCancellation::Link::Link(std::shared_ptr<SyncCancellation> parent, std::shared_ptr<SyncCancellation> child)
    : parent_(std::move(parent)), child_(std::move(child)) {
    // The hook holds the child weakly: a finished operation's token need not outlive it.
    std::weak_ptr<SyncCancellation> weakChild = child_;
    hookId_ = parent_->onCancel([weakChild](SyncCancellationReason reason) {
        if (auto child = weakChild.lock())
            child->cancel(reason);
    });
}

SyncCancellation::Link::~Link() {
    parent_->removeCancelHook(hookId_);
}

} // namespace hortel
