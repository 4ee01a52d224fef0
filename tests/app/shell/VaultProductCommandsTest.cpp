#include "shell/VaultProductCommands.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace hortel {
namespace {

TEST(VaultProductCommands, OneMenuWithOnlyBeenden) {
    QMainWindow window;
    addVaultProductCommands(window, QStringLiteral("Hortel-Demo"));
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.first()->text(), QStringLiteral("Hortel-Demo"));
    const QList<QAction*> commands = menus.first()->menu()->actions();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.first()->text(), QStringLiteral("Beenden"));
    EXPECT_EQ(commands.first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
}

// The standard shortcuts for a new window and for printing reach no command and open nothing.
TEST(VaultProductCommands, NewWindowAndPrintShortcutsDoNothing) {
    QMainWindow window;
    addVaultProductCommands(window, QStringLiteral("Hortel-Demo"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto before = QApplication::topLevelWidgets().size();
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::New), QKeySequence(QKeySequence::Print)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        for (const QAction* action : window.findChildren<QAction*>())
            EXPECT_FALSE(action->shortcuts().contains(keys)) << action->text().toStdString();
        QTest::keySequence(&window, keys);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
    }
}

} // namespace
} // namespace hortel
