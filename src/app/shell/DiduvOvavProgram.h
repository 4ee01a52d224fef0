#pragma once

#include "config/VaultBundle.h"
#include "shell/DiduvOvavApp.h"
#include "shell/TerminationSignalRoute.h"

namespace hortel {

// The running program: the demo's window over the bundle's configuration, shown. Ended by the system or the
// terminal it quits as through its "Beenden", so the session finishes (the store locks and clears its clipboard
// copy) before the program ends. One per process.
class DiduvOvavProgram final {
public:
    explicit DiduvOvavProgram(const VaultBundle& bundle, DiduvOvavSession::Options options = {});

    DiduvOvavProgram(const DiduvOvavProgram&) = delete;
    DiduvOvavProgram& operator=(const DiduvOvavProgram&) = delete;

    DiduvOvavApp& window() { return window_; }

private:
    const TerminationSignalRoute quitOnSignals_;
    DiduvOvavApp window_;
};

} // namespace hortel
