#pragma once

#include "session/DesktopSessionBuses.h"
#include "session/SessionEventSource.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <vector>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace hortel {

// Hears the desktop's sleep, wake, screen lock and unlock notices on D-Bus:
// - logind's PrepareForSleep (true: sleep, false: wake) on the system bus;
// - this program's login session: Lock, Unlock, and its LockedHint and Active properties;
// - ActiveChanged of the freedesktop, GNOME and Xfce screensavers on the session bus.
// A service that is absent is simply not heard; one that appears later is heard from then on. The login
// session is looked up again whenever logind appears (or restarts) on the system bus.
class DBusSessionNotices final : public QObject, public SessionEventSource {
    Q_OBJECT

public:
    explicit DBusSessionNotices(DesktopSessionBuses buses);
    ~DBusSessionNotices() override;

    void start(Report report) override;
    void stop() override;

    // Whether the last look for this program's login session has finished, found or not.
    bool isSettled() const { return settled_; }

signals:
    // Each time a look for the login session ends: once per start, and again whenever logind appears.
    void settledChanged();

private slots:
    void prepareForSleep(bool starting);
    void sessionLocked();
    void sessionUnlocked();
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void screenSaverActiveChanged(bool active);

private:
    struct Subscription {
        QDBusConnection bus;
        QString service;
        QString path;
        QString interface;
        QString name;
        const char* slot;
    };

    void subscribe(std::vector<Subscription>& into, const QDBusConnection& bus, const QString& service,
                   const QString& path, const QString& interface, const QString& name, const char* slot);
    void unsubscribe(std::vector<Subscription>& from);
    void findLoginSession();
    void loginSessionFound(QDBusPendingCallWatcher* call);
    void settle();
    void report(VaultSessionEvent event) const;

    DesktopSessionBuses buses_;
    Report report_;
    std::vector<Subscription> subscriptions_;
    // Those of the login session, dropped when it is looked up again.
    std::vector<Subscription> sessionSubscriptions_;
    QPointer<QDBusPendingCallWatcher> sessionLookup_;
    QDBusServiceWatcher* loginWatcher_ = nullptr;
    bool settled_ = false;
};

} // namespace hortel
