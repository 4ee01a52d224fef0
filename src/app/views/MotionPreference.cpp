/*
 * Implements the two motion preferences. The fixed one emits changed only when its value flips.
 * The portal one subscribes to SettingChanged and then reads the animation setting once, without
 * blocking. Both portal paths go through apply, which signals only on a real change.
 */
#include "views/MotionPreference.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace hortel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal wraps the value in one or two variants, depending on the method and its version.
QVariant unwrapped(QVariant value) {
    // Peels nested QDBusVariant layers until a plain value remains; the type check stops the loop
    // at any other value.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

void FixedMotionPreference::setReduceMotion(bool reduce) {
    if (reduce_ == reduce)
        return;
    reduce_ = reduce;
    emit changed();
}

PortalMotionPreference::PortalMotionPreference(QObject* parent) : MotionPreference(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is no subscription and no read, and reduce_ stays false.
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("ReadOne"));
    call << interfaceGroup << animationsKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // The watcher is deleted once control returns to the event loop; an error reply leaves the
        // current value untouched.
        finished->deleteLater();
        const QDBusPendingReply<QVariant> reply = *finished;
        if (!reply.isError())
            apply(reply.value());
    });
}

PortalMotionPreference& PortalMotionPreference::shared() {
    // Parented to the application object, so it is destroyed with it; the function-local static
    // creates it only once.
    static auto* preference = new PortalMotionPreference(QCoreApplication::instance());
    return *preference;
}

void PortalMotionPreference::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == interfaceGroup && key == animationsKey)
        apply(value.variant());
}

void PortalMotionPreference::apply(const QVariant& enableAnimations) {
    const QVariant value = unwrapped(enableAnimations);
    // Anything but a plain "off" keeps motion on.
    const bool reduce = value.userType() == QMetaType::Bool && !value.toBool();
    if (reduce == reduce_)
        return;
    reduce_ = reduce;
    emit changed();
}

} // namespace hortel
