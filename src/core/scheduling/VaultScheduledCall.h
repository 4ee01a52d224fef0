#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace hortel {

// The caller's handle on one call a scheduler holds. Copies share the call; a default handle names none.
class VaultScheduledCall {
public:
    using Call = std::function<void()>;

    VaultScheduledCall() = default;

    // For schedulers: the handle and the call to keep in its place. The kept call runs the original at most
    // once and not after cancel(); destroying it unrun (its owner went away) ends the handle's pending state.
    static std::pair<VaultScheduledCall, Call> wrap(Call call);

    // The call will not run. No effect once it ran or was dropped.
    void cancel();
    // Neither run, cancelled nor dropped yet. A call dropped with its context may count as pending until the
    // event loop has run once more.
    bool isPending() const;

private:
    struct State {
        bool cancelled = false;
        bool ran = false;
    };
    std::weak_ptr<State> state_;
};

} // namespace hortel
