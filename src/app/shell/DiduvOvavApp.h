#pragma once

#include "config/VaultBundle.h"
#include "shell/DiduvOvavSession.h"

#include <QMainWindow>

#include <memory>

namespace hortel {

// The demo program's window: the root view over a demo session built from the bundle's configuration, or,
// when loading or building fails, the error's text as the window's only content. The menu bar holds one
// application menu with "Beenden"; there is no new-window or print command.
class DiduvOvavApp final : public QMainWindow {
    Q_OBJECT

public:
    explicit DiduvOvavApp(const VaultBundle& bundle, DiduvOvavSession::Options options = {}, QWidget* parent = nullptr);
};

} // namespace hortel
