#include "biometric/FingerprintBus.h"

namespace hortel {

QDBusConnection FingerprintBus::connect(const QString& name) const {
    return address_ ? QDBusConnection::connectToBus(*address_, name)
                    : QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
}

} // namespace hortel
