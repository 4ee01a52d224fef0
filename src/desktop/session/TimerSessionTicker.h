#pragma once

#include "session/SessionTicker.h"

#include <QTimer>

namespace hortel {

// Ticks from a repeating one-second timer on the GUI event loop; it also fires while menus and modal
// dialogs run their loops.
class TimerSessionTicker final : public SessionTicker {
public:
    void start(Tick tick) override;
    void stop() override;

private:
    QTimer timer_;
};

} // namespace hortel
