/*
 * Waits with poll on one descriptor and, when given, an operation's wake descriptor, up to a
 * deadline. For operations without a wake descriptor, it also works out how soon a waiter must
 * look again.
 */
#include "cloudkit/CloudDatabaseWait.h"

#include "cloudkit/CloudDatabaseOperation.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>

namespace hortel::CloudDatabaseWait {

bool cancelled(const CloudDatabaseOperation* operation) {
    return operation && operation->isCancelled();
}

int waitFor(int descriptor, short events, int wake, Clock::time_point until) {
    pollfd waiting[2] = {{descriptor, events, 0}, {wake, POLLIN, 0}};
    // Rounding up means that 0.3 ms left waits 1 ms instead of 0, so the loop does not spin. A
    // past deadline clamps to 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    const int timeout = int(std::clamp<qint64>(left, 0, INT_MAX));
    // With no wake descriptor, only the first entry is polled.
    const int ready = ::poll(waiting, wake >= 0 ? 2 : 1, timeout);
    // An interrupted poll reads as 0, like a timeout, so callers simply check again.
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    return waiting[0].revents;
}

Clock::time_point nextLook(const CloudDatabaseOperation* operation, Clock::time_point until) {
    // Without a wake descriptor, a cancel is only noticed by looking, at most 50 ms apart.
    if (operation && operation->wakeDescriptor() < 0)
        return std::min(until, Clock::now() + lookAgain);
    return until;
}

} // namespace hortel::CloudDatabaseWait
