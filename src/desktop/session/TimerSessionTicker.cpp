/*
 * Ticks through a member QTimer every 1000 ms; start stops first, dropping every earlier
 * connection, so only the newest tick runs.
 */
#include "session/TimerSessionTicker.h"

namespace hortel {

void TimerSessionTicker::start(Tick tick) {
    stop();
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(tick));
    timer_.start();
}

void TimerSessionTicker::stop() {
    timer_.stop();
    timer_.disconnect();
}

} // namespace hortel
