#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <thread>

namespace hortel {

// How long a flock held by someone else is waited for. Anyone who can open the locked item can hold its lock as
// long as they like, so no lock is waited on without a deadline; tests replace the clock and the sleep so that
// they never wait for real.
struct FlockDeadline {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    // Long enough for another copy of the program to finish a save of the largest vault file.
    std::chrono::milliseconds limit{5000};
    Clock now = [] { return std::chrono::steady_clock::now(); };
    Sleep sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
};

// Takes the flock (LOCK_SH or LOCK_EX) on the descriptor: tries without blocking, and while another holder keeps
// it, again after a short back-off until the deadline has passed, then fails with ETIMEDOUT. Failures throw
// PlatformFileError for the path.
void flockWithin(int fd, int operation, const QString& path, const FlockDeadline& deadline);

} // namespace hortel
