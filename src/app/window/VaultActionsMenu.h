#pragma once

#include "config/VaultProductConfiguration.h"

#include <functional>

class QMenu;
class QWindow;

namespace hortel {

class VaultStore;

// What the actions menu needs of its window besides the store.
struct VaultActionsMenuWindow {
    std::function<void()> showFingerprintHelp;
    // The application's current main window for printing; may give none.
    std::function<QWindow*()> mainWindow;
};

// Fills the menu with the vault-wide commands as the store stands now: in the demonstration only "Sperren";
// otherwise the cloud activation with its status (with the cloud database), printing, the synchronisation
// check, backup export and import, the folder grant, the Touch ID items, and "Sperren". Replaces what the
// menu held.
void fillActionsMenu(QMenu& menu, VaultStore& store, const VaultProductConfiguration& product,
                     const VaultActionsMenuWindow& window);

} // namespace hortel
