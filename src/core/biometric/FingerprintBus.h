#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <optional>

namespace hortel {

// Where the fingerprint service fprintd is reached: the system bus, or a bus at a given address (tests run
// fprintd on a bus of their own).
class FingerprintBus {
public:
    static FingerprintBus system() { return FingerprintBus(std::nullopt); }
    static FingerprintBus at(QString address) { return FingerprintBus(std::move(address)); }

    // Opens a private connection under the name; dropping it (QDBusConnection::disconnectFromBus) ends every
    // claim made through it. Blocks until the bus answers: call it away from the GUI thread.
    QDBusConnection connect(const QString& name) const;
    // The same, run away from the GUI thread and resumed there.
    QCoro::Task<QDBusConnection> open(QString name) const;

private:
    explicit FingerprintBus(std::optional<QString> address) : address_(std::move(address)) {}

    std::optional<QString> address_;
};

} // namespace hortel
