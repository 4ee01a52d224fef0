#include "DesktopStoreFactories.h"

#include "clipboard/SystemVaultClipboard.h"
#include "print/SystemVaultPrintJob.h"
#include "session/DesktopSessionMonitor.h"

namespace hortel {

VaultStoreFactories desktopStoreFactories() {
    VaultStoreFactories factories = VaultStoreFactories::system();
    factories.systemClipboard = [] {
        return std::shared_ptr<VaultClipboard>(std::make_shared<SystemVaultClipboard>());
    };
    factories.sessionMonitor = DesktopSessionMonitor::factory();
    factories.printJob = makeSystemVaultPrintJob;
    return factories;
}

} // namespace hortel
