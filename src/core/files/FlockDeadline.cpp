/*
 * Polls flock with LOCK_NB instead of blocking, sleeping between tries, so that a lock held by
 * someone else ends in ETIMEDOUT at the deadline and never waits forever.
 */
#include "files/FlockDeadline.h"

#include "files/PlatformFileError.h"

#include <algorithm>
#include <cerrno>
#include <sys/file.h>

namespace hortel {

namespace {

constexpr std::chrono::milliseconds firstBackOff{1};
constexpr std::chrono::milliseconds longestBackOff{50};

} // namespace

void flockWithin(int fd, int operation, const QString& path, const FlockDeadline& deadline) {
    const auto end = deadline.now() + deadline.limit;
    std::chrono::milliseconds backOff = firstBackOff;
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            PlatformFileError::throwLast(path, QStringLiteral("flock"));
        const auto now = deadline.now();
        if (now >= end)
            throw PlatformFileError(ETIMEDOUT, path, QStringLiteral("flock"));
        // The back-off doubles from 1 ms to a cap of 50 ms, but a sleep never exceeds the time
        // left: with 3 ms left and a 32 ms back-off it sleeps 3 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
        deadline.sleep(std::min(backOff, left));
        backOff = std::min(backOff * 2, longestBackOff);
    }
}

} // namespace hortel
