/*
 * Rebuilds the vault's actions menu from the store's current state each time fillActionsMenu is
 * called. Enabled states and status lines are read once while filling, so the menu must be
 * refilled to show later changes. Most actions connect to the store with the store as context, so
 * they are disconnected once it is destroyed; the two asynchronous commands run as coroutines
 * holding a guarded pointer.
 */
#include "window/VaultActionsMenu.h"

#include "biometric/VaultFingerprintHelp.h"
#include "store/VaultStore.h"

#include <QMenu>
#include <QPointer>
#include <QWindow>

namespace hortel {

namespace {

// The guarded pointer is passed into the coroutine by value; if the store is already destroyed,
// nothing is awaited.
QCoro::Task<> activate(QPointer<VaultStore> store) {
    if (store)
        co_await store->activateCloudKitSync();
}

QCoro::Task<> synchronize(QPointer<VaultStore> store) {
    if (store)
        co_await store->synchronizeNow();
}

// A line of text inside the menu: shown, never chosen.
void addTextLine(QMenu& menu, const QString& text) {
    QAction* line = menu.addAction(text);
    line->setEnabled(false);
    line->setProperty("textLine", true);
}

} // namespace

void fillActionsMenu(QMenu& menu, VaultStore& store, const VaultProductConfiguration& product,
                     const VaultActionsMenuWindow& window) {
    // Clearing first lets the menu be refilled without doubling its items.
    menu.clear();
    VaultStore* target = &store;
    if (!product.isDemo()) {
        if (store.usesCloudKit()) {
            QAction* activation = menu.addAction(QStringLiteral("Direkten iCloud-Abgleich aktivieren"));
            // Enabled only when a cloud configuration exists and no activation is under way.
            activation->setEnabled(store.cloudKitConfiguration().has_value() && !store.isActivatingCloudKit());
            QObject::connect(activation, &QAction::triggered, target, [target] { activate(QPointer(target)); });
            addTextLine(menu, store.cloudKitAvailabilityStatus());
            menu.addSeparator();
        }
        QObject::connect(menu.addAction(QStringLiteral("Gesamten Hortel drucken …")), &QAction::triggered, target,
                         [target, mainWindow = window.mainWindow] {
                             // An empty main-window callback leaves printing with no window.
                             target->printEntireVault(mainWindow ? mainWindow() : nullptr);
                         });
        QObject::connect(menu.addAction(QStringLiteral("Synchronisation prüfen")), &QAction::triggered, target,
                         [target] { synchronize(QPointer(target)); });
        QObject::connect(menu.addAction(QStringLiteral("Sicherung exportieren")), &QAction::triggered, target,
                         &VaultStore::exportBackup);
        // qOverload<> selects the parameterless overloads of importBackup and
        // grantBackupFolderAccess.
        QObject::connect(menu.addAction(QStringLiteral("Sicherung einspielen")), &QAction::triggered, target,
                         qOverload<>(&VaultStore::importBackup));
        QObject::connect(menu.addAction(QStringLiteral("Sicherungsordner freigeben")), &QAction::triggered, target,
                         qOverload<>(&VaultStore::grantBackupFolderAccess));
        menu.addSeparator();
        // Both Touch ID items share one flag: they are off while biometrics are unavailable or an
        // authentication is running.
        const bool biometrics = store.canUseBiometrics() && !store.isAuthenticating();
        QAction* enroll = menu.addAction(QStringLiteral("Touch ID einrichten"));
        enroll->setEnabled(biometrics);
        QObject::connect(enroll, &QAction::triggered, target, &VaultStore::enrollBiometricUnlock);
        QAction* disable = menu.addAction(QStringLiteral("Touch-ID-Freigabe entfernen"));
        disable->setEnabled(biometrics);
        QObject::connect(disable, &QAction::triggered, target, &VaultStore::disableBiometricUnlock);
        QAction* help = menu.addAction(VaultFingerprintHelp::title());
        // The help callback is copied into the handler and may be empty, in which case the item
        // does nothing; here the menu, not the store, is the context.
        QObject::connect(help, &QAction::triggered, &menu, [show = window.showFingerprintHelp] {
            if (show)
                show();
        });
        if (const std::optional<QString> message = store.biometricAvailabilityMessage())
            addTextLine(menu, *message);
        menu.addSeparator();
    }
    // Sperren is added in every case, the demonstration included.
    QAction* lock = menu.addAction(QStringLiteral("Sperren"));
    lock->setObjectName(QStringLiteral("vault.lock"));
    QObject::connect(lock, &QAction::triggered, target, [target] { target->lock(); });
}

} // namespace hortel
