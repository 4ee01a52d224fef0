#pragma once

#include "session/SessionEventSource.h"

#include <QObject>

namespace hortel {

// Reports foreground when the application becomes the active one and background when it stops being it.
class ApplicationStateSource final : public QObject, public SessionEventSource {
    Q_OBJECT

public:
    void start(Report report) override;
    void stop() override;

    // Whether the application is the active one now; false without an application object.
    static bool applicationIsActive();

private:
    void changed(Qt::ApplicationState state);

    Report report_;
    bool wasActive_ = false;
    QMetaObject::Connection connection_;
};

} // namespace hortel
