#pragma once

#include "files/VaultFileCoordinating.h"
#include "folder-transport/VaultCloudClaim.h"
#include "folder-transport/VaultCloudDeadlines.h"
#include "sync-model/SyncCancellation.h"

#include <functional>
#include <memory>

namespace hortel {

// Runs one coordinated read or write of one file in the synchronisation folder under three bounds at once: the
// caller's token, a deadline, and the claim's own outcome. When the deadline passes, the caller's token is
// cancelled as a provider time-out, so that everything sharing it stops too, and the claim is cancelled again
// every quarter second until the operation has ended. Nothing is retried and nothing is undone.
//
// What the caller sees, the first matching line deciding: VaultCloudClaimError::timedOut once the operation
// was cancelled as a provider time-out (its own deadline, or another operation's on the same token);
// VaultCloudClaimError::cancelled once it was cancelled for the session; the token's own error when it is
// cancelled but the operation has not yet heard of it; the claim's or the accessor's error unchanged; else
// the accessor's result.
class VaultCloudCoordinator {
public:
    using Clock = std::function<double()>;
    using ClaimFactory = std::function<std::shared_ptr<VaultCloudClaim>()>;

    static constexpr double defaultTimeout = 120.0;
    static constexpr double recancelInterval = 0.25;

    // Empty arguments take the defaults: the system deadline thread, boot time in seconds, and flock claims
    // that wait for a lock at most as long as the time-out.
    explicit VaultCloudCoordinator(double timeout = defaultTimeout,
                                   std::shared_ptr<VaultCloudDeadlineScheduling> deadlines = {}, Clock now = {},
                                   ClaimFactory factory = {});
    // Claims that call the given coordinator as it is, with the default time-out, deadlines and clock.
    static std::shared_ptr<VaultCloudCoordinator> immediate(std::shared_ptr<VaultFileCoordinating> adapter);

    QByteArray reading(const QString& path, VaultFileCoordinating::ReadingOptions options,
                       const SyncCancellationPtr& cancellation,
                       const VaultFileCoordinating::ReadingAccessor& accessor) const;
    void writing(const QString& path, const SyncCancellationPtr& cancellation,
                 const VaultFileCoordinating::WritingAccessor& accessor) const;

private:
    class Gate;
    template <typename Result>
    Result perform(const SyncCancellationPtr& cancellation,
                   const std::function<Result(VaultCloudClaim&, Gate&)>& body) const;

    ClaimFactory factory_;
    std::shared_ptr<VaultCloudDeadlineScheduling> deadlines_;
    Clock now_;
    double timeout_;
};

} // namespace hortel
