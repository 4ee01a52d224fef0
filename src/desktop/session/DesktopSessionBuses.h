#pragma once

#include <QDBusConnection>

namespace hortel {

// The two message buses the desktop announces sleep and screen lock on.
struct DesktopSessionBuses {
    // logind: sleep and the login session's lock.
    QDBusConnection system;
    // The screensavers.
    QDBusConnection session;

    // The machine's buses of this user; a bus that cannot be reached is an unconnected handle.
    static DesktopSessionBuses desktop();
};

} // namespace hortel
