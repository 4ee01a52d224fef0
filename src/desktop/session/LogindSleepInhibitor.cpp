#include "session/LogindSleepInhibitor.h"

#include "session/LogindNames.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace hortel {

namespace {} // namespace

LogindSleepInhibitor::LogindSleepInhibitor(QDBusConnection systemBus) : bus_(std::move(systemBus)) {
    if (!bus_.isConnected())
        return;
    loginWatcher_ = new QDBusServiceWatcher(logind::service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(loginWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { loginOwnerChanged(newOwner); });
}

LogindSleepInhibitor::~LogindSleepInhibitor() {
    release();
}

void LogindSleepInhibitor::hold() {
    wanted_ = true;
    if (isHeld() || pending_)
        return;
    request();
}

void LogindSleepInhibitor::release() {
    wanted_ = false;
    drop();
}

void LogindSleepInhibitor::request() {
    if (!bus_.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(logind::service, logind::managerPath, logind::manager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QGuiApplication::applicationDisplayName()
         << QStringLiteral("Der Tresor wird vor dem Ruhezustand gesperrt.") << QStringLiteral("delay");
    pending_ = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending_, &QDBusPendingCallWatcher::finished, this, &LogindSleepInhibitor::granted);
}

void LogindSleepInhibitor::granted(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
    // A refusal (no logind, or not allowed) leaves sleep as it was; the sleep notice still locks, late.
    if (!reply.isValid() || !reply.value().isValid())
        return;
    // Our own copy: the reply's copy lives on until the watcher is gone, but ours alone decides when sleep may
    // go ahead.
    descriptor_ = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

void LogindSleepInhibitor::loginOwnerChanged(const QString& newOwner) {
    // A descriptor of a logind that is gone holds nothing; a new one is asked again.
    drop();
    if (wanted_ && !newOwner.isEmpty())
        request();
}

void LogindSleepInhibitor::drop() {
    delete pending_.data();
    if (descriptor_ >= 0)
        ::close(std::exchange(descriptor_, -1));
}

} // namespace hortel
