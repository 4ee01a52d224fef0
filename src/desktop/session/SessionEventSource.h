#pragma once

#include "desktop/VaultSessionEvent.h"

#include <functional>

namespace hortel {

// One place the desktop tells about the session: input, the application's state, sleep or screen lock.
class SessionEventSource {
public:
    using Report = std::function<void(VaultSessionEvent)>;

    virtual ~SessionEventSource() = default;

    // Starts listening; every notice is reported on the GUI thread, as it arrives.
    virtual void start(Report report) = 0;
    // Stops listening; nothing is reported afterwards. May be called again.
    virtual void stop() = 0;
};

} // namespace hortel
