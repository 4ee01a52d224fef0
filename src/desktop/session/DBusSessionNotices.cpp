/*
 * Maps D-Bus notices to VaultSessionEvents for a single report callback. start clears any earlier
 * state and subscribes to logind's PrepareForSleep and each screensaver's ActiveChanged. It then
 * asks logind asynchronously for the login session. When the answer arrives, loginSessionFound
 * subscribes to that session's Lock, Unlock and PropertiesChanged signals, then settle emits
 * settledChanged. Every subscription keeps its exact arguments, so unsubscribe can disconnect it
 * the same way; stop undoes it all.
 */
#include "session/DBusSessionNotices.h"

#include "session/LogindNames.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <utility>

namespace hortel {

namespace {

// PropertiesChanged arrives on this interface and names the changed interface in its first
// argument.
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

// Each screensaver's service and interface share one name. Some announce on more than one path (KDE uses
// /ScreenSaver and /org/freedesktop/ScreenSaver), so every path of the service is heard.
const char* const screenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver", "org.xfce.ScreenSaver"};

} // namespace

DBusSessionNotices::DBusSessionNotices(DesktopSessionBuses buses) : buses_(std::move(buses)) {}

DBusSessionNotices::~DBusSessionNotices() {
    stop();
}

void DBusSessionNotices::start(Report report) {
    // Clearing first means a second start never subscribes twice.
    stop();
    report_ = std::move(report);
    if (buses_.system.isConnected()) {
        // A logind that starts after this program, or restarts, knows the session by a path to look up anew.
        loginWatcher_ =
            new QDBusServiceWatcher(logind::service, buses_.system, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(loginWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    // An empty new owner means logind has left the bus; only a new owner prompts a
                    // new lookup.
                    if (!newOwner.isEmpty())
                        findLoginSession();
                });
    }
    // subscribe does nothing on an unconnected bus, so a missing system bus just leaves these
    // notices unheard.
    subscribe(subscriptions_, buses_.system, logind::service, logind::managerPath, logind::manager,
              QStringLiteral("PrepareForSleep"), SLOT(prepareForSleep(bool)));
    for (const char* screenSaver : screenSavers) {
        const QString name = QString::fromLatin1(screenSaver);
        subscribe(subscriptions_, buses_.session, name, QString(), name, QStringLiteral("ActiveChanged"),
                  SLOT(screenSaverActiveChanged(bool)));
    }
    // With no system bus this settles at once, so settledChanged is emitted before start returns.
    findLoginSession();
}

void DBusSessionNotices::stop() {
    delete std::exchange(loginWatcher_, nullptr);
    // The QPointer is null once the watcher is gone, and deleting a pending watcher means
    // loginSessionFound never runs for it.
    delete sessionLookup_.data();
    unsubscribe(subscriptions_);
    unsubscribe(sessionSubscriptions_);
    report_ = nullptr;
}

void DBusSessionNotices::subscribe(std::vector<Subscription>& into, const QDBusConnection& bus, const QString& service,
                                   const QString& path, const QString& interface, const QString& name,
                                   const char* slot) {
    if (!bus.isConnected())
        return;
    QDBusConnection connection(bus);
    // Only successful connections are kept, so unsubscribe disconnects exactly what was connected.
    if (connection.connect(service, path, interface, name, this, slot))
        into.push_back(Subscription{connection, service, path, interface, name, slot});
}

void DBusSessionNotices::unsubscribe(std::vector<Subscription>& from) {
    for (Subscription& s : from)
        s.bus.disconnect(s.service, s.path, s.interface, s.name, this, s.slot);
    from.clear();
}

void DBusSessionNotices::findLoginSession() {
    delete sessionLookup_.data();
    unsubscribe(sessionSubscriptions_);
    // isSettled answers false while a lookup is pending.
    settled_ = false;
    if (!buses_.system.isConnected()) {
        settle();
        return;
    }
    // logind announces a session's lock on the session's own object path; "auto" names this program's
    // session, or else the user's graphical one. Asked without waiting, so a slow bus never holds the GUI.
    QDBusMessage call = QDBusMessage::createMethodCall(logind::service, logind::managerPath, logind::manager,
                                                       QStringLiteral("GetSession"));
    call << QStringLiteral("auto");
    sessionLookup_ = new QDBusPendingCallWatcher(buses_.system.asyncCall(call), this);
    connect(sessionLookup_, &QDBusPendingCallWatcher::finished, this, &DBusSessionNotices::loginSessionFound);
}

void DBusSessionNotices::loginSessionFound(QDBusPendingCallWatcher* call) {
    // deleteLater rather than delete, because the watcher is still emitting finished into this
    // slot.
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    // A failed lookup, such as logind being absent, still settles, just without session
    // subscriptions.
    if (reply.isValid()) {
        const QString path = reply.value().path();
        subscribe(sessionSubscriptions_, buses_.system, logind::service, path, logind::session, QStringLiteral("Lock"),
                  SLOT(sessionLocked()));
        subscribe(sessionSubscriptions_, buses_.system, logind::service, path, logind::session,
                  QStringLiteral("Unlock"), SLOT(sessionUnlocked()));
        subscribe(sessionSubscriptions_, buses_.system, logind::service, path, properties,
                  QStringLiteral("PropertiesChanged"),
                  SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    // Reached whether or not the lookup succeeded, so each lookup ends with exactly one
    // settledChanged.
    settle();
}

void DBusSessionNotices::settle() {
    settled_ = true;
    emit settledChanged();
}

void DBusSessionNotices::report(VaultSessionEvent event) const {
    // A copy: the report may end up stopping this source.
    if (const Report report = report_)
        report(event);
}

void DBusSessionNotices::prepareForSleep(bool starting) {
    report(starting ? VaultSessionEvent::sleep : VaultSessionEvent::wake);
}

void DBusSessionNotices::sessionLocked() {
    report(VaultSessionEvent::screenLock);
}

void DBusSessionNotices::sessionUnlocked() {
    report(VaultSessionEvent::systemUnlocked);
}

void DBusSessionNotices::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                  const QStringList& invalidated) {
    Q_UNUSED(invalidated);
    // Property changes of other interfaces on the session path are ignored.
    if (interface != logind::session)
        return;
    // Locked, or the user switched to another session: both leave the vault unattended.
    const auto locked = changed.constFind(QStringLiteral("LockedHint"));
    // If one signal carries both keys, the LockedHint event is reported before the Active one.
    if (locked != changed.constEnd())
        report(locked->toBool() ? VaultSessionEvent::screenLock : VaultSessionEvent::systemUnlocked);
    const auto active = changed.constFind(QStringLiteral("Active"));
    if (active != changed.constEnd())
        report(active->toBool() ? VaultSessionEvent::systemUnlocked : VaultSessionEvent::screenLock);
}

void DBusSessionNotices::screenSaverActiveChanged(bool active) {
    report(active ? VaultSessionEvent::screenLock : VaultSessionEvent::systemUnlocked);
}

} // namespace hortel
