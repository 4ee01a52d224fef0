#pragma once

#include "scheduling/VaultScheduler.h"
#include "support/ManualClock.h"

#include <QPointer>

#include <cstdint>
#include <vector>

namespace hortel {

// Holds every call until the test runs it. Delayed calls fall due on the shared ManualClock.
class ManualScheduler final : public VaultScheduler {
public:
    explicit ManualScheduler(ManualClock& clock) : clock_(clock) {}

    VaultScheduledCall post(QObject* context, Call call) override;
    VaultScheduledCall after(double seconds, QObject* context, Call call) override;

    // Runs posted calls, and those they post in turn, until none is left. Returns how many ran.
    int runPosted();
    // Moves the clock forward by seconds. Delayed calls run in the order they fall due, each with the clock at
    // its due time, and posted calls run before each of them and at the end, as an event loop would.
    // Returns how many calls ran.
    int advance(double seconds);
    // Calls that could still run: neither run, cancelled nor bound to a destroyed context.
    int pendingCount() const;

private:
    struct Entry {
        double due;
        std::uint64_t order;
        QPointer<QObject> context;
        Call call;
        VaultScheduledCall handle;
    };

    VaultScheduledCall enqueue(std::vector<Entry>& queue, double due, QObject* context, Call call);
    static bool runEntry(Entry entry);

    ManualClock& clock_;
    std::vector<Entry> posted_;
    std::vector<Entry> delayed_;
    std::uint64_t nextOrder_ = 0;
};

} // namespace hortel
