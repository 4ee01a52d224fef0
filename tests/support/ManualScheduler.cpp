/*
 * Holds posted and delayed calls in two vectors until a test drains them. enqueue stamps each
 * entry with a due time on the shared ManualClock and a rising order number, and wraps the call so
 * the returned handle can cancel it. runPosted drains posted calls first in, first out, and
 * advance runs delayed calls one at a time, draining posts after each. Entries whose context was
 * destroyed or whose handle is no longer pending are dropped without running.
 */
#include "support/ManualScheduler.h"

#include <algorithm>
#include <stdexcept>

namespace hortel {

VaultScheduledCall ManualScheduler::enqueue(std::vector<Entry>& queue, double due, QObject* context, Call call) {
    if (!context)
        throw std::logic_error("a scheduled call needs a context");
    auto [handle, kept] = VaultScheduledCall::wrap(std::move(call));
    queue.push_back(Entry{due, nextOrder_++, context, std::move(kept), handle});
    return handle;
}

VaultScheduledCall ManualScheduler::post(QObject* context, Call call) {
    return enqueue(posted_, clock_.monotonicNow(), context, std::move(call));
}

VaultScheduledCall ManualScheduler::after(double seconds, QObject* context, Call call) {
    // Negative delays count as zero, so a call is never due before the moment it was queued.
    const double delay = seconds > 0 ? seconds : 0.0;
    return enqueue(delayed_, clock_.monotonicNow() + delay, context, std::move(call));
}

bool ManualScheduler::runEntry(Entry entry) {
    if (!entry.context || !entry.handle.isPending())
        return false;
    entry.call();
    return true;
}

int ManualScheduler::runPosted() {
    int ran = 0;
    while (!posted_.empty()) {
        Entry entry = std::move(posted_.front());
        // Removed before it runs, so a call that posts more appends behind it, and this loop runs
        // those too.
        posted_.erase(posted_.begin());
        ran += runEntry(std::move(entry)) ? 1 : 0;
    }
    return ran;
}

int ManualScheduler::advance(double seconds) {
    const double target = clock_.monotonicNow() + seconds;
    int ran = runPosted();
    for (;;) {
        const auto next = std::min_element(delayed_.begin(), delayed_.end(), [](const Entry& a, const Entry& b) {
            // Ties on due time go by order: two calls due at the same second run in the order they
            // were queued.
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == delayed_.end() || next->due > target)
            break;
        Entry entry = std::move(*next);
        delayed_.erase(next);
        // max keeps the clock from moving back when a test moved the clock past a due time, since
        // advanceTo throws on that.
        clock_.advanceTo(std::max(entry.due, clock_.monotonicNow()));
        ran += runEntry(std::move(entry)) ? 1 : 0;
        ran += runPosted();
    }
    clock_.advanceTo(std::max(target, clock_.monotonicNow()));
    return ran;
}

int ManualScheduler::pendingCount() const {
    const auto live = [](const Entry& entry) { return entry.context && entry.handle.isPending(); };
    return int(std::count_if(posted_.begin(), posted_.end(), live) +
               std::count_if(delayed_.begin(), delayed_.end(), live));
}

} // namespace hortel
