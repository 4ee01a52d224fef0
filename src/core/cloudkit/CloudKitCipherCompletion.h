#pragma once

#include "cloudkit/CloudKitCipherError.h"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace hortel {

// The outcome of one database operation: its value or what it failed with.
template <typename T> using CloudKitCipherResult = std::variant<T, std::exception_ptr>;

// The once-only cell between an operation's result reports and its completion: the last report before the
// end wins, reports after it are dropped, and only the first end() yields a result.
template <typename T> class CloudKitCipherCompletion {
public:
    void deliver(CloudKitCipherResult<T> result) {
        std::lock_guard lock(mutex_);
        if (!ended_)
            result_ = std::move(result);
    }

    // partialFailure when nothing was delivered; nothing on every later call.
    std::optional<CloudKitCipherResult<T>> end() {
        std::lock_guard lock(mutex_);
        if (ended_)
            return std::nullopt;
        ended_ = true;
        std::optional<CloudKitCipherResult<T>> taken;
        taken.swap(result_);
        if (!taken)
            return CloudKitCipherResult<T>(std::make_exception_ptr(CloudKitCipherError::partialFailure()));
        return taken;
    }

private:
    std::mutex mutex_;
    std::optional<CloudKitCipherResult<T>> result_;
    bool ended_ = false;
};

} // namespace hortel
