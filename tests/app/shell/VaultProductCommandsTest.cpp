/*
 * Checks the menu that addVaultProductCommands puts on a main window. There is a single menu
 * titled with the given name, holding only "Beenden" on Ctrl+Q. No action is bound to the
 * platform's New or Print shortcuts. Ctrl+Q triggers the "app.quit" action both from the window
 * and from a window-modal dialog over it.
 */
#include "shell/VaultProductCommands.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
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
    // Comparing the count of top-level widgets after each key sequence shows whether the press
    // opened any window or dialog.
    const auto before = QApplication::topLevelWidgets().size();
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::New), QKeySequence(QKeySequence::Print)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        // Every action under the window is searched, menu actions included, so a binding anywhere
        // would fail the test.
        for (const QAction* action : window.findChildren<QAction*>())
            EXPECT_FALSE(action->shortcuts().contains(keys)) << action->text().toStdString();
        QTest::keySequence(&window, keys);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
    }
}

// Ctrl+Q is "Beenden" in the window and in a modal sheet over it, once per press.
TEST(VaultProductCommands, CtrlQQuitsFromTheWindowAndFromAModalSheet) {
    QMainWindow window;
    // A focused line edit shows that Ctrl+Q is not taken as text input by a field holding the
    // focus.
    window.setCentralWidget(new QLineEdit);
    addVaultProductCommands(window, QStringLiteral("Hortel-Demo"));
    auto* quit = window.findChild<QAction*>(QStringLiteral("app.quit"));
    ASSERT_NE(quit, nullptr);
    QSignalSpy quits(quit, &QAction::triggered);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.centralWidget(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits.size(), 1);

    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    auto* field = new QLineEdit(&sheet);
    sheet.open();
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    // A count of exactly two shows that the press in the modal sheet fired the action once, not
    // once for the sheet and once for the window.
    EXPECT_EQ(quits.size(), 2);
    // Other keys reach the sheet as before.
    QTest::keyClicks(field, QStringLiteral("q"));
    EXPECT_EQ(field->text(), QStringLiteral("q"));
    EXPECT_EQ(quits.size(), 2);
}

} // namespace
} // namespace hortel
