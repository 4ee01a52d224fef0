#pragma once

#include <QCoroTask>
#include <QThread>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace hortel {

// What became of a task a test started without awaiting it.
template <typename T> struct TaskOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
    // The thread the task's awaiter resumed on.
    QThread* finishedOn = nullptr;
};

namespace detail {

template <typename T> QCoro::Task<> observeInto(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finishedOn = QThread::currentThread();
    outcome->done = true;
}

} // namespace detail

// The error of the kind Error that a finished task threw; nothing when it threw nothing. An error of another
// kind fails the test.
template <typename Error, typename T> std::optional<Error> errorOf(const TaskOutcome<T>& outcome) {
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another kind of error: " << other.what();
    } catch (...) {
        ADD_FAILURE() << "an error that is no exception";
    }
    return std::nullopt;
}

// Awaits task in a detached coroutine and records its outcome.
template <typename T> std::shared_ptr<TaskOutcome<T>> observe(QCoro::Task<T> task) {
    auto outcome = std::make_shared<TaskOutcome<T>>();
    detail::observeInto(std::move(task), outcome);
    return outcome;
}

} // namespace hortel
