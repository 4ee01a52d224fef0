#pragma once

#include <QCoroTask>

#include <exception>

namespace hortel {

// What a task threw, or nothing.
struct TaskFailure {
    std::exception_ptr error;
};

// Awaits the task and hands back what it threw as a value: a coroutine cannot await inside a catch block, so the
// callers that report a failure after further awaits take it this way.
inline QCoro::Task<TaskFailure> failureOf(QCoro::Task<> task) {
    TaskFailure failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure.error = std::current_exception();
    }
    co_return failure;
}

} // namespace hortel
