#pragma once

#include <QString>

class QMainWindow;

namespace hortel {

// The menu bar's commands: one application menu, titled with the product's display name, holding only
// "Beenden" (Ctrl+Q, heard also while a modal sheet or dialog is open). No command opens a new window or prints, so
// neither an item nor a shortcut for them exists; printing is offered only by the vault window's actions menu.
void addVaultProductCommands(QMainWindow& window, const QString& displayName);

} // namespace hortel
