// Calls into store areas and desktop services that are built later. Each is the smallest stand-in that keeps
// the store correct until its own area replaces it here.

#include "store/VaultStore.h"

#include "sync-model/UnconfiguredVaultSyncTransport.h"

namespace hortel {

VaultStoreFactories VaultStoreFactories::system() {
    VaultStoreFactories factories;
    // The desktop layer passes the system clipboard and the session monitor; the core has no GUI.
    factories.systemClipboard = [] { return std::shared_ptr<VaultClipboard>(); };
    factories.sessionMonitor = [](VaultStore&) { return std::unique_ptr<VaultSessionMonitoring>(); };
    // Later: the folder transport over files and bookmarks.
    factories.folderTransport = [](const VaultFileAccess&, const VaultBookmarkAccess&) {
        return std::shared_ptr<VaultSyncTransporting>(std::make_shared<UnconfiguredVaultSyncTransport>());
    };
    // Later: the CloudKit transport.
    factories.cloudKitTransport = [] {
        return std::shared_ptr<VaultSyncTransporting>(std::make_shared<UnconfiguredVaultSyncTransport>());
    };
    // Later: the Touch ID service on the product's Keychain item.
    factories.nativeBiometricUnlock = [](const QString&, const std::optional<QString>&) {
        return std::shared_ptr<VaultBiometricUnlock>();
    };
    factories.localPreferences = [](const QString& suite, const QString& key) {
        return std::shared_ptr<VaultBookmarkPreferences>(std::make_shared<LocalVaultBookmarkPreferences>(suite, key));
    };
    return factories;
}

// Later: the automatic Touch ID prompt.
void VaultStore::requestAutomaticBiometricUnlock() {}

bool VaultStore::canUseBiometrics() const {
    return biometricUnlock_ && biometricCapability_.canAttemptNow();
}

std::optional<QString> VaultStore::biometricAvailabilityMessage() const {
    if (!biometricUnlock_)
        return std::nullopt;
    if (biometricCapability_.canAttemptNow())
        return biometricStatus_;
    return biometricCapability_.unavailableReason->message();
}

// Later: the Touch ID set-up and its removal.
void VaultStore::enrollBiometricUnlock() {}
void VaultStore::disableBiometricUnlock() {}

// Later: the print job.
void VaultStore::printEntireVault(QWindow* parent) {
    Q_UNUSED(parent);
    if (product_.isDemo())
        setErrorMessage(QStringLiteral("Drucken ist in der Beispieldemo deaktiviert."));
}

} // namespace hortel
