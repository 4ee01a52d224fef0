#pragma once

#include "scheduling/VaultScheduler.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <type_traits>
#include <utility>

namespace hortel {

namespace detail {

void reportUnhandledTaskError(const char* what);

// Holds body in this frame for as long as the task runs, so a coroutine lambda's captures stay alive.
template <typename Owner, typename Body> QCoro::Task<> runOwnedTask(QPointer<Owner> owner, Body body) {
    try {
        co_await body(owner);
    } catch (const std::exception& error) {
        reportUnhandledTaskError(error.what());
    } catch (...) {
        reportUnhandledTaskError("unknown exception");
    }
}

} // namespace detail

// Starts body(owner) as a fire-and-forget task from the event loop, never inline: a constructor or the
// operation in progress has finished before the task begins, and nothing starts once owner is gone. The body
// receives a guard and must test it after every co_await before it touches the owner again. The handle
// cancels a task that has not started yet; a running one stops at its own staleness checks.
template <typename Owner, typename Body>
requires std::is_base_of_v<QObject, Owner> && std::is_invocable_r_v<QCoro::Task<>, Body&, QPointer<Owner>>
    VaultScheduledCall startOwnedTask(VaultScheduler& scheduler, Owner* owner, Body body) {
    return scheduler.post(owner, [owner, body = std::move(body)]() mutable {
        // The scheduler runs this only while owner lives.
        detail::runOwnedTask(QPointer<Owner>(owner), std::move(body));
    });
}

} // namespace hortel
