#include "shell/VaultProductCommands.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>

namespace hortel {

namespace {

// A modal sheet or dialog shadows the window's shortcuts, so its quit shortcut is heard here: quitting works
// from anywhere, and the quit closes the sheets as it always does.
class QuitFromModalDialogs final : public QObject {
public:
    explicit QuitFromModalDialogs(QAction& quit) : QObject(&quit), quit_(quit) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !QApplication::activeModalWidget())
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (QKeySequence(key->keyCombination()) != quit_.shortcut())
            return false;
        quit_.trigger();
        return true;
    }

private:
    QAction& quit_;
};

} // namespace

void addVaultProductCommands(QMainWindow& window, const QString& displayName) {
    QMenu* menu = window.menuBar()->addMenu(displayName);
    QAction* quit = menu->addAction(QStringLiteral("Beenden"));
    quit->setObjectName(QStringLiteral("app.quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // Queued, so the window and its session finish outside the menu's own event handling.
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    new QuitFromModalDialogs(*quit);
}

} // namespace hortel
