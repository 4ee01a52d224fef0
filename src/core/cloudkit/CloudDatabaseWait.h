#pragma once

#include <chrono>

namespace hortel {

class CloudDatabaseOperation;

// How the client waits on behalf of an operation: on one descriptor, until a time, and never past a cancel.
namespace CloudDatabaseWait {

using Clock = std::chrono::steady_clock;

// How often a waiter looks when nothing would wake it.
constexpr std::chrono::milliseconds lookAgain{50};

// Whether there is an operation and it was cancelled.
bool cancelled(const CloudDatabaseOperation* operation);

// The descriptor's ready events once it is ready for events; 0 once until passed or wake (-1: none) became
// readable; -1 when the system cannot wait.
int waitFor(int descriptor, short events, int wake, Clock::time_point until);

// Where a waiter on behalf of the operation next looks: at until, or sooner when nothing wakes it on a cancel.
Clock::time_point nextLook(const CloudDatabaseOperation* operation, Clock::time_point until);

} // namespace CloudDatabaseWait
} // namespace hortel
