/*
 * Builds the pair from Qt's shared system and session bus connections.
 */
#include "session/DesktopSessionBuses.h"

namespace hortel {

DesktopSessionBuses DesktopSessionBuses::desktop() {
    return DesktopSessionBuses{QDBusConnection::systemBus(), QDBusConnection::sessionBus()};
}

} // namespace hortel
