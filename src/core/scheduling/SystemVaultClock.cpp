#include "scheduling/SystemVaultClock.h"

#include <QtGlobal>

#include <ctime>

namespace hortel {

double SystemVaultClock::monotonicNow() const {
    timespec ts{};
    // A clock that stood still would keep an idle vault open for ever, so a failure is fatal.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        qFatal("CLOCK_BOOTTIME is not available");
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

QDateTime SystemVaultClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

} // namespace hortel
