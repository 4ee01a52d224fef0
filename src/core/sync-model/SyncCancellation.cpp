#include "sync-model/SyncCancellation.h"

#include "sync-model/VaultCloudClaimError.h"
#include "sync-model/VaultSyncError.h"

#include <vector>

namespace hortel {

void SyncCancellation::cancel(SyncCancellationReason reason) {
    std::vector<Hook> due;
    {
        std::lock_guard lock(mutex_);
        if (reason == SyncCancellationReason::session)
            sessionCancelled_ = true;
        if (reason_)
            return;
        reason_ = reason;
        due.reserve(size_t(hooks_.size()));
        for (auto it = hooks_.begin(); it != hooks_.end(); ++it)
            due.push_back(std::move(it.value()));
        hooks_.clear();
    }
    for (const Hook& hook : due)
        hook(reason);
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
    std::lock_guard lock(mutex_);
    hooks_.remove(id);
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
