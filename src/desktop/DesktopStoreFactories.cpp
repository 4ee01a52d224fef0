#include "DesktopStoreFactories.h"

#include "clipboard/SystemVaultClipboard.h"
#include "session/DesktopSessionMonitor.h"

namespace hortel {

VaultStoreFactories desktopStoreFactories() {
    VaultStoreFactories factories = VaultStoreFactories::system();
    factories.systemClipboard = [] {
        return std::shared_ptr<VaultClipboard>(std::make_shared<SystemVaultClipboard>());
    };
    factories.sessionMonitor = DesktopSessionMonitor::factory();
    return factories;
}

} // namespace hortel
