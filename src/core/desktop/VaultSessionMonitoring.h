#pragma once

namespace hortel {

// The running session monitor: the input filter, the one-second timer and the desktop's session notices, all
// of which report to the store while it lives.
class VaultSessionMonitoring {
public:
    virtual ~VaultSessionMonitoring() = default;

    // Removes the filter, stops the timer and drops every notice it listens to.
    virtual void stop() = 0;
};

} // namespace hortel
