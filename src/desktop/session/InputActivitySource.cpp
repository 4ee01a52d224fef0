#include "session/InputActivitySource.h"

#include <QCoreApplication>
#include <QEvent>

namespace hortel {

namespace {

bool isUserInput(const QEvent& event) {
    // Only what came from the platform: the program's own synthesized events are not the user.
    if (!event.spontaneous())
        return false;
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::MouseMove: // with a button held, a drag
        return true;
    default:
        return false;
    }
}

} // namespace

InputActivitySource::~InputActivitySource() {
    stop();
}

void InputActivitySource::start(Report report) {
    stop();
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    report_ = std::move(report);
    application->installEventFilter(this);
    installed_ = true;
}

void InputActivitySource::stop() {
    if (installed_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    installed_ = false;
    report_ = nullptr;
}

bool InputActivitySource::eventFilter(QObject* watched, QEvent* event) {
    if (report_ && event && isUserInput(*event)) {
        // A copy: the report may end up stopping this source.
        const Report report = report_;
        report(VaultSessionEvent::input);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace hortel
