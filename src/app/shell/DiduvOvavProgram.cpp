/*
 * Builds the signal route before the window, as the member order demands, then shows the window.
 */
#include "shell/DiduvOvavProgram.h"

#include <QCoreApplication>

namespace hortel {

DiduvOvavProgram::DiduvOvavProgram(const VaultBundle& bundle, DiduvOvavSession::Options options)
    : quitOnSignals_(&QCoreApplication::quit), window_(bundle, std::move(options)) {
    window_.show();
}

} // namespace hortel
