#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>

namespace hortel::bench {

// Starts the operation from the event loop and turns the loop until it has finished. Returns the longest time
// in milliseconds that the thread spent without coming back to its loop: a timer without interval fires at
// every turn, and the longest gap between two of its firings is the longest stretch the operation held the
// thread. Rethrows what the operation threw.
inline double longestGuiStretchMs(const std::function<QCoro::Task<>()>& operation) {
    QEventLoop loop;
    QElapsedTimer clock;
    bool finished = false;
    std::exception_ptr failure;
    qint64 last = 0;
    qint64 longest = 0;
    const auto turn = [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    };
    QTimer ticks;
    ticks.setInterval(0);
    QObject::connect(&ticks, &QTimer::timeout, turn);
    QTimer::singleShot(0, &loop, [&] {
        [](const std::function<QCoro::Task<>()>& start, bool& done, std::exception_ptr& error,
           QEventLoop& waiting) -> QCoro::Task<> {
            try {
                co_await start();
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
            waiting.quit();
        }(operation, finished, failure, loop);
    });
    clock.start();
    ticks.start();
    if (!finished)
        loop.exec();
    ticks.stop();
    turn();
    if (failure)
        std::rethrow_exception(failure);
    return double(longest) / 1e6;
}

} // namespace hortel::bench
