#pragma once

#include "scheduling/VaultScheduledCall.h"

class QObject;

namespace hortel {

// Runs calls later on the GUI event loop. Every call is tied to a context object living on that thread:
// once the context is destroyed its pending calls never run, so a call may use its owner without a check.
class VaultScheduler {
public:
    using Call = VaultScheduledCall::Call;

    virtual ~VaultScheduler() = default;

    // Soon, from the event loop, never inside this call.
    virtual VaultScheduledCall post(QObject* context, Call call) = 0;
    // After the given seconds of the event loop's monotonic clock; a negative delay counts as none.
    virtual VaultScheduledCall after(double seconds, QObject* context, Call call) = 0;
};

} // namespace hortel
