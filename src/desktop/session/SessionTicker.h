#pragma once

#include <functional>

namespace hortel {

// The session's periodic beat: once a second on the GUI thread while started.
class SessionTicker {
public:
    using Tick = std::function<void()>;

    virtual ~SessionTicker() = default;

    virtual void start(Tick tick) = 0;
    // No tick comes afterwards. May be called again.
    virtual void stop() = 0;
};

} // namespace hortel
