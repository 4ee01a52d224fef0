/*
 * Tracks one scheduled call through a shared State. The kept call owns that State, and handles
 * observe it only weakly.
 */
#include "scheduling/VaultScheduledCall.h"

namespace hortel {

std::pair<VaultScheduledCall, VaultScheduledCall::Call> VaultScheduledCall::wrap(Call call) {
    auto state = std::make_shared<State>();
    VaultScheduledCall handle;
    handle.state_ = state;
    // ran is set before call() runs, so a repeated or reentrant invocation returns early.
    // Destroying kept expires the handles' weak pointer, which ends isPending.
    Call kept = [state, call = std::move(call)] {
        if (state->cancelled || state->ran)
            return;
        state->ran = true;
        call();
    };
    return {handle, std::move(kept)};
}

void VaultScheduledCall::cancel() {
    if (auto state = state_.lock())
        state->cancelled = true;
}

bool VaultScheduledCall::isPending() const {
    const auto state = state_.lock();
    return state && !state->cancelled && !state->ran;
}

} // namespace hortel
