#pragma once

#include "desktop/VaultSessionMonitoring.h"
#include "session/DesktopSessionBuses.h"
#include "session/SessionEventSource.h"
#include "session/SessionTicker.h"
#include "session/SleepInhibitor.h"

#include <QMetaObject>

#include <functional>
#include <memory>
#include <vector>

namespace hortel {

class VaultStore;

// Where a monitor's notices come from.
struct DesktopSessionSources {
    std::vector<std::unique_ptr<SessionEventSource>> events;
    // The one-second beat; none: no tick.
    std::unique_ptr<SessionTicker> ticker;
    // Whether the application is the active one, asked after a system unlock.
    std::function<bool()> applicationIsActive;
    // Held while the store shows the vault; none: sleep is not held off.
    std::shared_ptr<SleepInhibitor> sleepInhibitor;

    // Input in this application, its active state and the one-second timer, the sleep and screen-lock
    // notices on the given buses, and logind's sleep inhibitor.
    static DesktopSessionSources desktop(DesktopSessionBuses buses);
};

// Feeds the store what happens around the vault and beats the one-second tick that checks its time-outs and
// asks for synchronisation. It holds the store weakly: once the store is gone every notice does nothing.
// While the store shows the vault it holds sleep off; a sleep notice locks the store, and sleep goes ahead once
// the last window of the vault is gone too, so neither the key nor anything decrypted is left when the machine
// sleeps.
class DesktopSessionMonitor final : public VaultSessionMonitoring {
public:
    // Running from here on; there is no separate start.
    DesktopSessionMonitor(VaultStore& store, DesktopSessionSources sources);
    // Stops, so that nothing it started outlives it.
    ~DesktopSessionMonitor() override;

    DesktopSessionMonitor(const DesktopSessionMonitor&) = delete;
    DesktopSessionMonitor& operator=(const DesktopSessionMonitor&) = delete;

    void stop() override;

    // The store's maker of monitors on the desktop; the buses are asked for only when a monitor is made.
    static std::function<std::unique_ptr<VaultSessionMonitoring>(VaultStore&)>
    factory(std::function<DesktopSessionBuses()> buses = &DesktopSessionBuses::desktop);

private:
    DesktopSessionSources sources_;
    QMetaObject::Connection followsStore_;
    QMetaObject::Connection followsViews_;
};

} // namespace hortel
