#pragma once

#include <QHash>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace hortel {

enum class SyncCancellationReason {
    session = 0,
    providerTimeout = 1,
};

// A thread-safe cancellation token shared by everyone taking part in one long operation. The first reason
// wins; hooks run exactly once, on the cancelling thread, after the lock is released, so a hook may call back
// into this token or cancel another one. A hook is also destroyed only after the lock is released: what it
// owns (a Link to this very token, say) may call back into the token from its destructor.
class SyncCancellation final {
public:
    using Hook = std::function<void(SyncCancellationReason)>;

    SyncCancellation() = default;
    SyncCancellation(const SyncCancellation&) = delete;
    SyncCancellation& operator=(const SyncCancellation&) = delete;
    ~SyncCancellation();

    static std::shared_ptr<SyncCancellation> make() { return std::make_shared<SyncCancellation>(); }

    // Runs every filed hook, even when one of them throws: hooks cannot report failures, and one hook's fault
    // must not keep the others (child tokens) from being cancelled.
    void cancel(SyncCancellationReason reason = SyncCancellationReason::session) noexcept;
    // Files the hook, or runs it at once when the token is already cancelled (then the id names nothing).
    QUuid onCancel(Hook hook);
    void removeCancelHook(const QUuid& id);
    bool isSessionCancelled() const;
    // Throws VaultCloudClaimError::timedOut for a provider timeout, VaultSyncError::stale for the session.
    void check() const;

    // A token for one operation of its own that follows this one: cancelling this token cancels the child
    // with the same reason; the child's own cancellation leaves this token alone. The link lives as long
    // as the returned Link; drop it when the operation ends.
    class Link {
    public:
        Link(std::shared_ptr<SyncCancellation> parent, std::shared_ptr<SyncCancellation> child);
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;
        ~Link();
        const std::shared_ptr<SyncCancellation>& child() const { return child_; }

    private:
        std::shared_ptr<SyncCancellation> parent_;
        std::shared_ptr<SyncCancellation> child_;
        QUuid hookId_;
    };

private:
    mutable std::mutex mutex_;
    std::optional<SyncCancellationReason> reason_;
    bool sessionCancelled_ = false;
    QHash<QUuid, Hook> hooks_;
};

using SyncCancellationPtr = std::shared_ptr<SyncCancellation>;

} // namespace hortel
