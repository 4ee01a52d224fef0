/*
 * Opens D-Bus connections for fingerprint access: to the set address when there is one, otherwise
 * to the system bus. open runs the blocking connect on a QtConcurrent worker thread and awaits the
 * result as a coroutine.
 */
#include "biometric/FingerprintBus.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace hortel {

QDBusConnection FingerprintBus::connect(const QString& name) const {
    return address_ ? QDBusConnection::connectToBus(*address_, name)
                    : QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
}

QCoro::Task<QDBusConnection> FingerprintBus::open(QString name) const {
    // The lambda captures its own copy of the bus, so the worker thread does not read *this.
    QFuture<QDBusConnection> opening = QtConcurrent::run([bus = *this, name] { return bus.connect(name); });
    co_return co_await opening;
}

} // namespace hortel
