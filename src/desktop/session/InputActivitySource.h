#pragma once

#include "session/SessionEventSource.h"

#include <QObject>

namespace hortel {

// Reports input: every key press, mouse click, scroll, mouse move or drag that the platform delivers to this
// application. It watches the application's event delivery and never changes or consumes an event, so input
// in other programs never counts.
class InputActivitySource final : public QObject, public SessionEventSource {
    Q_OBJECT

public:
    ~InputActivitySource() override;

    void start(Report report) override;
    void stop() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Report report_;
    bool installed_ = false;
};

} // namespace hortel
