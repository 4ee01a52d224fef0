#pragma once

#include "session/SleepInhibitor.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace hortel {

// A logind "delay" inhibitor for sleep: logind waits (for at most its InhibitDelayMaxSec) until the file
// descriptor it hands out is closed before the machine sleeps. Asked without waiting, so a slow bus never
// holds the GUI. A logind that appears or restarts while the hold is wanted is asked again.
class LogindSleepInhibitor final : public QObject, public SleepInhibitor {
    Q_OBJECT

public:
    explicit LogindSleepInhibitor(QDBusConnection systemBus);
    ~LogindSleepInhibitor() override;

    void hold() override;
    void release() override;

    // Whether logind's descriptor is held now.
    bool isHeld() const { return descriptor_ >= 0; }

private:
    void request();
    void granted(QDBusPendingCallWatcher* call);
    void loginOwnerChanged(const QString& newOwner);
    void drop();

    QDBusConnection bus_;
    QDBusServiceWatcher* loginWatcher_ = nullptr;
    QPointer<QDBusPendingCallWatcher> pending_;
    int descriptor_ = -1;
    bool wanted_ = false;
};

} // namespace hortel
