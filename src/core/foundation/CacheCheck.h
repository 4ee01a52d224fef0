#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace hortel::cachecheck {

// Test and debug builds compare every reuse of a cache on the save path with a fresh computation and stop the
// program at the first difference; release builds trust the cache.
#ifdef NDEBUG
inline constexpr bool enabled = false;
#else
inline constexpr bool enabled = true;
#endif

// Stops the program: the named cache gave something other than a fresh computation.
[[noreturn]] void mismatch(const char* cache);

namespace detail {

// The kind and text of a thrown error, empty for none: two outcomes agree when these agree.
std::string describe(const std::exception_ptr& error);

template <typename Call> auto outcomeOf(Call& call) {
    using Result = std::invoke_result_t<Call&>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    struct Outcome {
        std::optional<Value> value;
        std::exception_ptr error;
    };
    Outcome outcome;
    try {
        if constexpr (std::is_void_v<Result>) {
            call();
            outcome.value.emplace();
        } else {
            outcome.value.emplace(call());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

} // namespace detail

// What `cached` gives or throws. Where checking is on, `fresh` runs as well, and an outcome that differs (another
// value by `same`, or another error) stops the program.
template <typename Cached, typename Fresh, typename Same = std::equal_to<>>
auto verified(const char* cache, Cached cached, Fresh fresh, Same same = Same()) {
    if constexpr (!enabled) {
        return cached();
    } else {
        auto kept = detail::outcomeOf(cached);
        auto again = detail::outcomeOf(fresh);
        const bool agree = kept.error || again.error ? detail::describe(kept.error) == detail::describe(again.error)
                                                     : bool(same(*kept.value, *again.value));
        if (!agree)
            mismatch(cache);
        if (kept.error)
            std::rethrow_exception(kept.error);
        if constexpr (!std::is_void_v<std::invoke_result_t<Cached&>>)
            return std::move(*kept.value);
    }
}

} // namespace hortel::cachecheck
