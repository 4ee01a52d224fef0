#include "shell/VaultProductCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>

namespace hortel {

void addVaultProductCommands(QMainWindow& window, const QString& displayName) {
    QMenu* menu = window.menuBar()->addMenu(displayName);
    QAction* quit = menu->addAction(QStringLiteral("Beenden"));
    quit->setObjectName(QStringLiteral("app.quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // Queued, so the window and its session finish outside the menu's own event handling.
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace hortel
