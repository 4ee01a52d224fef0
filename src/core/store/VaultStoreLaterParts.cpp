// Calls into store areas and desktop services that are built later. Each is the smallest stand-in that keeps
// the store correct until its own area replaces it here.

#include "store/VaultStore.h"

#include "cloudkit/CloudKitSyncTransport.h"
#include "folder-transport/VaultSyncTransport.h"

namespace hortel {

VaultStoreFactories VaultStoreFactories::system() {
    VaultStoreFactories factories;
    // The desktop layer passes the system clipboard and the session monitor; the core has no GUI.
    factories.systemClipboard = [] { return std::shared_ptr<VaultClipboard>(); };
    factories.sessionMonitor = [](VaultStore&) { return std::unique_ptr<VaultSessionMonitoring>(); };
    factories.folderTransport = [](const VaultFileAccess& files, const VaultBookmarkAccess& bookmarks) {
        return std::shared_ptr<VaultSyncTransporting>(std::make_shared<VaultSyncTransport>(files, bookmarks));
    };
    // Native cloud clients, upload files in an owner-only folder of the transport's own.
    factories.cloudKitTransport = [] {
        return std::shared_ptr<VaultSyncTransporting>(CloudKitSyncTransport::withPrivateTemporaryRoot());
    };
    factories.nativeBiometricUnlock = [](const QString& service, const std::optional<QString>& accessGroup) {
        return VaultBiometricUnlock::native(service, accessGroup);
    };
    factories.localPreferences = [](const QString& suite, const QString& key) {
        return std::shared_ptr<VaultBookmarkPreferences>(std::make_shared<LocalVaultBookmarkPreferences>(suite, key));
    };
    return factories;
}

} // namespace hortel
