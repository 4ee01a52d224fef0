#pragma once

#include "files/UniqueFd.h"

#include <atomic>

namespace hortel {

// One statement sequence's cancellation switch. cancel() may come from any thread at any time, also while the
// caller holds locks: it only marks the operation and wakes the thread that waits on the connection. That
// thread then asks the server to stop the statement (again until it has) and, past a deadline, gives up the
// connection. A statement of an operation cancelled before it starts never runs.
class CloudDatabaseOperation {
public:
    CloudDatabaseOperation();
    CloudDatabaseOperation(const CloudDatabaseOperation&) = delete;
    CloudDatabaseOperation& operator=(const CloudDatabaseOperation&) = delete;

    void cancel() noexcept;
    bool isCancelled() const noexcept { return cancelled_.load(); }
    // Readable once the operation is cancelled; -1 when the system gave none (waiters then look often).
    int wakeDescriptor() const { return wake_.get(); }

private:
    std::atomic<bool> cancelled_{false};
    UniqueFd wake_;
};

} // namespace hortel
