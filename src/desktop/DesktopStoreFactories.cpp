/*
 * Fills one VaultStoreFactories with this desktop's implementations. Most members are lambdas or
 * functions that build a new collaborator on each call, from the arguments the store passes in.
 * modalWindowShown instead answers a question each time it is called.
 */
#include "DesktopStoreFactories.h"

#include "clipboard/SystemVaultClipboard.h"
#include "cloudkit/CloudKitSyncTransport.h"
#include "files/VaultBookmarkPreferences.h"
#include "folder-transport/VaultSyncTransport.h"
#include "panels/SystemVaultFilePanels.h"
#include "print/SystemVaultPrintJob.h"
#include "session/DesktopSessionMonitor.h"

#include <QApplication>

namespace hortel {

VaultStoreFactories desktopStoreFactories() {
    VaultStoreFactories factories;
    factories.systemClipboard = [] {
        // The explicit shared_ptr to the interface fixes the lambda's return type as the
        // interface, not the concrete class; the same holds for the other factory lambdas.
        return std::shared_ptr<VaultClipboard>(std::make_shared<SystemVaultClipboard>());
    };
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
    // Unlike its neighbours, this calls DesktopSessionMonitor::factory() once, here, and stores
    // what it returns.
    factories.sessionMonitor = DesktopSessionMonitor::factory();
    factories.printJob = makeSystemVaultPrintJob;
    factories.filePanels = SystemVaultFilePanels::make;
    // Checked on every call, so it reflects whichever modal widget Qt reports as active at that
    // moment.
    factories.modalWindowShown = [] { return QApplication::activeModalWidget() != nullptr; };
    return factories;
}

} // namespace hortel
