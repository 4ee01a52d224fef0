#include "session/ApplicationStateSource.h"

#include <QGuiApplication>

namespace hortel {

bool ApplicationStateSource::applicationIsActive() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void ApplicationStateSource::start(Report report) {
    stop();
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    report_ = std::move(report);
    wasActive_ = applicationIsActive();
    connection_ =
        connect(application, &QGuiApplication::applicationStateChanged, this, &ApplicationStateSource::changed);
}

void ApplicationStateSource::stop() {
    disconnect(connection_);
    report_ = nullptr;
}

void ApplicationStateSource::changed(Qt::ApplicationState state) {
    // The platform may pass through several inactive states (inactive, hidden, suspended); only entering and
    // leaving the active state is news.
    const bool active = state == Qt::ApplicationActive;
    if (active == wasActive_ || !report_)
        return;
    wasActive_ = active;
    // A copy: the report may end up stopping this source.
    const Report report = report_;
    report(active ? VaultSessionEvent::foreground : VaultSessionEvent::background);
}

} // namespace hortel
