#include "DesktopStoreFactories.h"

#include "clipboard/SystemVaultClipboard.h"
#include "print/SystemVaultPrintJob.h"
#include "session/DesktopSessionMonitor.h"

#include <QApplication>

namespace hortel {

VaultStoreFactories desktopStoreFactories() {
    VaultStoreFactories factories = VaultStoreFactories::system();
    factories.systemClipboard = [] {
        return std::shared_ptr<VaultClipboard>(std::make_shared<SystemVaultClipboard>());
    };
    factories.sessionMonitor = DesktopSessionMonitor::factory();
    factories.printJob = makeSystemVaultPrintJob;
    factories.modalWindowShown = [] { return QApplication::activeModalWidget() != nullptr; };
    return factories;
}

} // namespace hortel
