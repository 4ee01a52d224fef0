#pragma once

#include "config/VaultBundle.h"
#include "shell/DiduvOvavSession.h"

#include <QMainWindow>

#include <memory>

namespace hortel {

// The demo program's window: the root view over a demo session built from the bundle's configuration, or,
// when loading or building fails, the error's text as the window's only content. The menu bar holds one
// application menu with "Beenden"; there is no new-window or print command. It opens at a comfortable size
// that fits its screen.
class DiduvOvavApp final : public QMainWindow {
    Q_OBJECT

public:
    explicit DiduvOvavApp(const VaultBundle& bundle, DiduvOvavSession::Options options = {}, QWidget* parent = nullptr);

    // The size the window opens at on a screen with this free area: roomy enough for the overview's title on
    // one line, at most nine tenths of the free area, never below the window's minimum.
    static QSize openingSize(QSize minimum, QSize available);
};

} // namespace hortel
