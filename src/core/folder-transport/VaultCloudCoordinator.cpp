/*
 * Runs one claim operation under a Gate that collects the first cancellation reason from the
 * caller's token hook, a one-shot deadline alarm or the clock itself. The gate cancels the claim,
 * re-cancels it every recancelInterval after the deadline, and turns the recorded reason into the
 * error the caller sees. perform wires the token hook and the alarm to the gate and removes both
 * on every way out. It checks the gate before the body and finishes it afterwards. The accessors
 * check it again around the caller's accessor.
 */
#include "folder-transport/VaultCloudCoordinator.h"

#include "scheduling/SystemVaultClock.h"
#include "sync-model/VaultCloudClaimError.h"

#include <QUuid>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <type_traits>

namespace hortel {

// Decides whether one operation may go on and which error ends it. Its lock guards its four fields only and is
// never held while calling out, so it never nests with the token's lock.
class VaultCloudCoordinator::Gate : public std::enable_shared_from_this<Gate> {
public:
    Gate(std::shared_ptr<VaultCloudClaim> claim, SyncCancellationPtr token, double deadline, Clock now,
         std::shared_ptr<VaultCloudDeadlineScheduling> deadlines)
        : claim_(std::move(claim)), token_(std::move(token)), now_(std::move(now)), deadline_(deadline),
          deadlines_(std::move(deadlines)) {}

    // Only the first reason is kept, so a later deadline does not turn a session cancel into a
    // time-out. The claim is cancelled outside the lock. Once finished, nothing is recorded or
    // cancelled.
    void cancel(SyncCancellationReason reason) {
        {
            const std::lock_guard lock(mutex_);
            if (finished_)
                return;
            if (!reason_)
                reason_ = reason;
        }
        claim_->cancel();
    }

    // Reached from the deadline alarm, from a re-cancel alarm, or from check and finish when the
    // clock is already past the deadline. Each call replaces the pending re-cancel, so the claim
    // keeps being cancelled every recancelInterval until finish.
    void deadlineFired() {
        {
            const std::lock_guard lock(mutex_);
            if (finished_)
                return;
            if (!reason_)
                reason_ = SyncCancellationReason::providerTimeout;
        }
        token_->cancel(SyncCancellationReason::providerTimeout);
        cancel(SyncCancellationReason::providerTimeout);
        scheduleNextCancel();
    }

    void check() {
        // The clock is read here as well, so an alarm that has not run yet still cannot let work
        // through past the deadline.
        if (deadline_ <= now_())
            deadlineFired();
        std::optional<SyncCancellationReason> reason;
        bool finished = false;
        {
            const std::lock_guard lock(mutex_);
            reason = reason_;
            finished = finished_;
        }
        // A check after finish throws cancelled, because finished is passed on.
        throwFor(reason, finished);
        token_->check();
    }

    // Marks the gate finished, so later hooks, alarms and re-cancels do nothing. A recorded reason
    // or a cancelled token takes precedence over the body's own error, which is rethrown only when
    // neither applies.
    void finish(std::exception_ptr bodyError) {
        if (deadline_ <= now_())
            deadlineFired();
        std::optional<SyncCancellationReason> reason;
        std::shared_ptr<VaultCloudAlarm> retry;
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
            reason = reason_;
            retry = std::exchange(retryAlarm_, nullptr);
            retryTicket_ = QUuid();
        }
        if (retry)
            retry->cancel();
        // finished is passed as false here, so an operation that ended normally is not turned into
        // a cancellation.
        throwFor(reason, false);
        token_->check();
        if (bodyError)
            std::rethrow_exception(bodyError);
    }

private:
    // The first reason decides: providerTimeout gives timedOut, session gives cancelled, and no
    // reason throws nothing unless finished.
    static void throwFor(std::optional<SyncCancellationReason> reason, bool finished) {
        if (reason == SyncCancellationReason::providerTimeout)
            throw VaultCloudClaimError::timedOut();
        if (reason == SyncCancellationReason::session || finished)
            throw VaultCloudClaimError::cancelled();
    }

    // Leaves exactly one re-cancel pending while the operation has not ended; it holds the gate weakly.
    void scheduleNextCancel() {
        const QUuid ticket = QUuid::createUuid();
        std::shared_ptr<VaultCloudAlarm> previous;
        {
            const std::lock_guard lock(mutex_);
            if (finished_)
                return;
            retryTicket_ = ticket;
            previous = std::exchange(retryAlarm_, nullptr);
        }
        if (previous)
            previous->cancel();
        // Held weakly, so a pending re-cancel does not keep the gate alive after the operation has
        // returned.
        const std::weak_ptr<Gate> weak = weak_from_this();
        std::shared_ptr<VaultCloudAlarm> alarm = deadlines_->schedule(recancelInterval, [weak] {
            if (const auto gate = weak.lock())
                gate->deadlineFired();
        });
        bool keep = false;
        {
            const std::lock_guard lock(mutex_);
            keep = !finished_ && retryTicket_ == ticket;
            if (keep)
                retryAlarm_ = alarm;
        }
        if (!keep)
            alarm->cancel();
    }

    std::mutex mutex_;
    bool finished_ = false;
    std::optional<SyncCancellationReason> reason_;
    std::shared_ptr<VaultCloudClaim> claim_;
    SyncCancellationPtr token_;
    Clock now_;
    double deadline_;
    std::shared_ptr<VaultCloudDeadlineScheduling> deadlines_;
    std::shared_ptr<VaultCloudAlarm> retryAlarm_;
    QUuid retryTicket_;
};

VaultCloudCoordinator::VaultCloudCoordinator(double timeout, std::shared_ptr<VaultCloudDeadlineScheduling> deadlines,
                                             Clock now, ClaimFactory factory)
    : factory_(std::move(factory)), deadlines_(deadlines ? std::move(deadlines) : systemVaultCloudDeadlines()),
      now_(now ? std::move(now) : Clock([] { return SystemVaultClock().monotonicNow(); })), timeout_(timeout) {
    if (!factory_) {
        // A time-out of 120 seconds gives a lock wait limit of 120000 ms; a negative time-out
        // gives 0 ms.
        const auto limit = std::chrono::milliseconds(qint64(std::max(0.0, timeout_) * 1000.0));
        factory_ = [limit] { return std::make_shared<FlockVaultCloudClaim>(limit); };
    }
}

std::shared_ptr<VaultCloudCoordinator>
VaultCloudCoordinator::immediate(std::shared_ptr<VaultFileCoordinating> adapter) {
    return std::make_shared<VaultCloudCoordinator>(
        defaultTimeout, nullptr, nullptr, [adapter] { return std::make_shared<ImmediateVaultCloudClaim>(adapter); });
}

template <typename Result>
Result VaultCloudCoordinator::perform(const SyncCancellationPtr& cancellation,
                                      const std::function<Result(VaultCloudClaim&, Gate&)>& body) const {
    // The deadline is fixed before the claim is made, so making the claim counts against the
    // time-out.
    const double deadline = now_() + timeout_;
    const std::shared_ptr<VaultCloudClaim> claim = factory_();
    const auto gate = std::make_shared<Gate>(claim, cancellation, deadline, now_, deadlines_);
    // The hook and the deadline hold the gate until this operation has ended, and are released on every way out.
    const QUuid hook = cancellation->onCancel([gate](SyncCancellationReason reason) { gate->cancel(reason); });
    const std::shared_ptr<VaultCloudAlarm> alarm =
        deadlines_->schedule(std::max(0.0, deadline - now_()), [gate] { gate->deadlineFired(); });
    // Holds references to locals declared before it, so it is destroyed before them. It runs on a
    // normal return and on every rethrow.
    struct Release {
        const SyncCancellationPtr& token;
        const QUuid& hook;
        const std::shared_ptr<VaultCloudAlarm>& alarm;
        ~Release() {
            token->removeCancelHook(hook);
            alarm->cancel();
        }
    } release{cancellation, hook, alarm};

    std::exception_ptr error;
    using Kept = std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>>;
    // For void operations a bool stands in, so both kinds share one try block.
    Kept result{};
    try {
        gate->check();
        if constexpr (std::is_void_v<Result>)
            body(*claim, *gate);
        else
            result.emplace(body(*claim, *gate));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // finish throws for a recorded reason or a cancelled token, and otherwise rethrows the
        // body's error.
        gate->finish(error);
        std::rethrow_exception(error);
    }
    // A failure here (the deadline passed meanwhile) drops the result.
    gate->finish(nullptr);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

QByteArray VaultCloudCoordinator::reading(const QString& path, VaultFileCoordinating::ReadingOptions options,
                                          const SyncCancellationPtr& cancellation,
                                          const VaultFileCoordinating::ReadingAccessor& accessor) const {
    return perform<QByteArray>(cancellation, [&](VaultCloudClaim& claim, Gate& gate) {
        return claim.reading(path, options, [&](const QString& handedOver) {
            // Checked once the claim has handed over the path, before the file is touched. A lock
            // obtained after the deadline or after a cancellation then does no work.
            gate.check();
            QByteArray bytes = accessor(handedOver);
            // Bytes read past a deadline or a cancellation are dropped.
            gate.check();
            return bytes;
        });
    });
}

void VaultCloudCoordinator::writing(const QString& path, const SyncCancellationPtr& cancellation,
                                    const VaultFileCoordinating::WritingAccessor& accessor) const {
    perform<void>(cancellation, [&](VaultCloudClaim& claim, Gate& gate) {
        claim.writing(path, [&](const QString& handedOver) {
            // Checked before and after writing, but a write that has already happened stays; only
            // the outcome becomes an error.
            gate.check();
            accessor(handedOver);
            gate.check();
        });
    });
}

} // namespace hortel
