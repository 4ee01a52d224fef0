#include "session/DesktopSessionMonitor.h"

#include "session/ApplicationStateSource.h"
#include "session/DBusSessionNotices.h"
#include "session/InputActivitySource.h"
#include "session/LogindSleepInhibitor.h"
#include "session/TimerSessionTicker.h"
#include "store/VaultStore.h"

#include <QPointer>

namespace hortel {

namespace {

// Sleep is held off exactly while the vault is open or a window still shows it: a lock replaces the vault
// window only once the lock has returned.
void followStore(const VaultStore* store, SleepInhibitor& inhibitor) {
    if (store && store->showsVault())
        inhibitor.hold();
    else
        inhibitor.release();
}

} // namespace

DesktopSessionSources DesktopSessionSources::desktop(DesktopSessionBuses buses) {
    DesktopSessionSources sources;
    sources.events.push_back(std::make_unique<InputActivitySource>());
    sources.events.push_back(std::make_unique<ApplicationStateSource>());
    sources.events.push_back(std::make_unique<DBusSessionNotices>(buses));
    sources.ticker = std::make_unique<TimerSessionTicker>();
    sources.applicationIsActive = &ApplicationStateSource::applicationIsActive;
    sources.sleepInhibitor = std::make_shared<LogindSleepInhibitor>(buses.system);
    return sources;
}

DesktopSessionMonitor::DesktopSessionMonitor(VaultStore& store, DesktopSessionSources sources)
    : sources_(std::move(sources)) {
    // The callbacks hold what they need themselves, never this monitor: a store reacting to a notice may
    // end up stopping and dropping it.
    const QPointer<VaultStore> weakStore(&store);
    if (sources_.ticker) {
        sources_.ticker->start([weakStore] {
            // The time-out check first, so a tick that locks is followed by a request the locked store refuses.
            if (weakStore)
                weakStore->checkSessionTimeout();
            if (weakStore)
                weakStore->requestSynchronization(false);
        });
    }
    const std::shared_ptr<SleepInhibitor> inhibitor = sources_.sleepInhibitor;
    if (inhibitor) {
        const auto follow = [weakStore, inhibitor] { followStore(weakStore, *inhibitor); };
        followsStore_ = QObject::connect(&store, &VaultStore::stateChanged, &store, follow);
        followsViews_ = QObject::connect(&store, &VaultStore::vaultViewsGone, &store, follow);
        followStore(&store, *inhibitor);
    }
    const std::function<bool()> applicationIsActive = sources_.applicationIsActive;
    for (const std::unique_ptr<SessionEventSource>& source : sources_.events) {
        source->start([weakStore, applicationIsActive, inhibitor](VaultSessionEvent event) {
            if (weakStore)
                weakStore->handleSessionEvent(event);
            // The store has locked on the notice; the machine may sleep once no window shows the vault any more.
            // The next unlock holds it off again.
            if (inhibitor && event == VaultSessionEvent::sleep)
                followStore(weakStore, *inhibitor);
            // An unlock while this application is in front is also its return to the foreground; with another
            // in front, that application's later activation brings it.
            if (event == VaultSessionEvent::systemUnlocked && applicationIsActive && applicationIsActive() && weakStore)
                weakStore->handleSessionEvent(VaultSessionEvent::foreground);
        });
    }
}

DesktopSessionMonitor::~DesktopSessionMonitor() {
    stop();
}

void DesktopSessionMonitor::stop() {
    QObject::disconnect(followsStore_);
    QObject::disconnect(followsViews_);
    if (sources_.sleepInhibitor)
        sources_.sleepInhibitor->release();
    if (sources_.ticker)
        sources_.ticker->stop();
    for (const std::unique_ptr<SessionEventSource>& source : sources_.events)
        source->stop();
}

std::function<std::unique_ptr<VaultSessionMonitoring>(VaultStore&)>
DesktopSessionMonitor::factory(std::function<DesktopSessionBuses()> buses) {
    return [buses = std::move(buses)](VaultStore& store) -> std::unique_ptr<VaultSessionMonitoring> {
        return std::make_unique<DesktopSessionMonitor>(store, DesktopSessionSources::desktop(buses()));
    };
}

} // namespace hortel
