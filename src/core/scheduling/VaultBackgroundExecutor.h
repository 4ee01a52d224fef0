#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace hortel {

// Runs heavy pure work (key derivation, bulk sealing, large merges) away from the GUI thread.
class VaultBackgroundExecutor {
public:
    virtual ~VaultBackgroundExecutor() = default;

    // Runs job elsewhere; the future finishes once it has run. job never throws. A future that is cancelled
    // instead means the job was dropped unrun.
    virtual QFuture<void> start(std::function<void()> job) = 0;

    // Runs work through start() and resumes the awaiting coroutine on its own (GUI) thread with work's result,
    // or rethrows what work threw. Dropped work throws HortelError::sessionChanged. work may be move-only; it is
    // destroyed on the worker right after it ran, so secrets it holds do not linger.
    template <typename Work> auto run(Work work) -> QCoro::Task<std::invoke_result_t<Work&>>;
};

namespace detail {

[[noreturn]] void throwBackgroundWorkDropped();

template <typename Work> class BackgroundJob {
public:
    using Result = std::invoke_result_t<Work&>;

    explicit BackgroundJob(Work work) : work_(std::move(work)) {}

    void operator()() {
        Outcome outcome{};
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<Result>) {
                (*work_)();
                outcome = true;
            } else {
                outcome.emplace((*work_)());
            }
        } catch (...) {
            error = std::current_exception();
        }
        work_.reset();
        // The future's completion already orders this before take(); the mutex makes that order visible to
        // ThreadSanitizer, which cannot see into Qt.
        const std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
        error_ = error;
    }

    Result take() {
        std::unique_lock lock(mutex_);
        if (error_)
            std::rethrow_exception(error_);
        if (!outcome_)
            throwBackgroundWorkDropped();
        if constexpr (!std::is_void_v<Result>)
            return std::move(*outcome_);
    }

private:
    // For void work only whether it ran.
    using Outcome = std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>>;

    std::optional<Work> work_;
    std::mutex mutex_;
    Outcome outcome_{};
    std::exception_ptr error_;
};

} // namespace detail

template <typename Work> auto VaultBackgroundExecutor::run(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
    // The job is shared so that a copyable std::function can carry move-only work, and so that it outlives
    // this coroutine if the awaiting side is gone when the worker finishes.
    auto job = std::make_shared<detail::BackgroundJob<Work>>(std::move(work));
    QFuture<void> done = start([job] { (*job)(); });
    co_await done;
    co_return job->take();
}

} // namespace hortel
