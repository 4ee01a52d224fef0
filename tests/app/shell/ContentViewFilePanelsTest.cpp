#include "shell/ContentView.h"

#include "app/shell/ProductStoreFixture.h"
#include "desktop/panels/PanelStoreFixture.h"

#include "shell/VaultProductCommands.h"
#include "window/VaultView.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace hortel::testing {
namespace {

// The program's window over a vault of real files, with the desktop's own panels: the content view is the main
// window's central widget, and the main window outlives every screen the view builds for a session.
class ContentViewFilePanelsTest : public PanelStoreFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PanelStoreFixture::SetUp());
        putFile(vaultPath, vaultBytes, 0600);
        putFile(backupFile, sampleEnvelopeBytes());
    }

    void TearDown() override { closeProgram(); }

    // A store with an open session, shown in the program's window, which is the active window.
    void openProgram() {
        makeStore();
        VaultStoreTestAccess::openSession(*store, VaultPayload(), vaultBytes);

        programWindow = std::make_unique<QMainWindow>();
        addVaultProductCommands(*programWindow, product.branding().displayName);
        content = new ContentView(*store, product, {}, programWindow.get());
        programWindow->setCentralWidget(content);
        programWindow->resize(800, 600);
        programWindow->show();
        programWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(programWindow.get()));
        ASSERT_TRUE(shows("vault.window"));
    }

    void closeProgram() {
        content = nullptr;
        programWindow.reset();
        store.reset();
        settle([] { return false; });
    }

    bool shows(const char* screen) {
        return settle([&] {
            return content->screen() && content->screen()->objectName() == QLatin1String(screen) &&
                   content->screen()->isVisible();
        });
    }

    void chooseFromActionsMenu(const QString& item) {
        auto* view = qobject_cast<VaultView*>(content->screen());
        ASSERT_TRUE(view);
        for (QAction* action : view->actionsMenu()->actions())
            if (action->text() == item) {
                action->trigger();
                return;
            }
        FAIL() << "no menu item " << item.toStdString();
    }

    void clickOnUnlockScreen(const char* button) {
        auto* target = content->screen()->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // Every file dialog that exists, shown or not.
    static QList<QFileDialog*> fileDialogs() {
        QList<QFileDialog*> dialogs;
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget))
                dialogs.append(dialog);
        return dialogs;
    }

    QFileDialog* shownPanel() {
        settle([] { return fileDialogs().size() == 1 && fileDialogs().constFirst()->isVisible(); });
        return fileDialogs().size() == 1 ? fileDialogs().constFirst() : nullptr;
    }

    // As the user does: a click into the field, then keys, both through the program's window, where a modal panel
    // above it would hold them back.
    void typeIntoProgramWindow(QWidget& field, const QString& text) {
        QWindow* handle = programWindow->windowHandle();
        QTest::mouseClick(handle, Qt::LeftButton, {}, field.mapTo(programWindow.get(), field.rect().center()));
        for (const QChar c : text)
            QTest::keyClick(handle, c.toLatin1());
    }

    // What a panel's operation could write: the files of every folder and the vault file's bytes.
    QStringList writtenState() const {
        return folderEntries(privateFolder) + folderEntries(elsewhere) + folderEntries(backupFolder) +
               QStringList{QString::fromLatin1(fileBytes(vaultPath).toBase64())};
    }

    const QString backupFile = elsewhere + QStringLiteral("/Sicherung.json");
    std::unique_ptr<QMainWindow> programWindow;
    ContentView* content = nullptr;
};

// However the session ends, the panel its operation opened closes with it, as cancelled: nothing is written, not
// even the path typed into it, and the unlock screen's password field takes keys at once.
TEST_F(ContentViewFilePanelsTest, ALockClosesTheOpenFilePanel) {
    struct Case {
        const char* name;
        // Opened on the unlock screen of a locked store instead of in the vault window.
        bool onUnlockScreen;
        std::function<void()> open;
        QString typed;
        std::function<void()> lock;
    };
    const Case cases[] = {
        {"export-idle-timeout", false, [&] { chooseFromActionsMenu(QStringLiteral("Sicherung exportieren")); },
         elsewhere + QStringLiteral("/Sicherung-Mai.json"),
         [&] {
             clock->advance(VaultStore::idleLimitSeconds);
             store->checkSessionTimeout();
         }},
        {"import-screen-lock", false, [&] { chooseFromActionsMenu(QStringLiteral("Sicherung einspielen")); },
         backupFile, [&] { store->handleSessionEvent(VaultSessionEvent::screenLock); }},
        {"grant-background-limit", false, [&] { chooseFromActionsMenu(QStringLiteral("Sicherungsordner freigeben")); },
         backupFolder,
         [&] {
             store->handleSessionEvent(VaultSessionEvent::background);
             clock->advance(VaultStore::backgroundLimitSeconds);
             store->checkSessionTimeout();
         }},
        {"unlock-screen-import-lock", true, [&] { clickOnUnlockScreen("recovery.import"); }, backupFile,
         [&] { store->lock(); }},
        {"unlock-screen-grant-sleep", true, [&] { clickOnUnlockScreen("recovery.grant"); }, backupFolder,
         [&] { store->handleSessionEvent(VaultSessionEvent::sleep); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openProgram());
        if (c.onUnlockScreen) {
            store->lock();
            ASSERT_TRUE(shows("unlock"));
        }
        const QStringList before = writtenState();
        const QUuid session = store->sessionID();
        c.open();
        QFileDialog* panel = shownPanel();
        ASSERT_TRUE(panel);
        ASSERT_EQ(panel->parentWidget(), programWindow.get());
        ASSERT_EQ(QApplication::activeModalWidget(), panel);
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->selectAll();
        QTest::keyClicks(name, c.typed);

        const QPointer<QWidget> sessionScreen = content->screen();
        c.lock();
        ASSERT_NE(store->sessionID(), session);
        ASSERT_TRUE(settle([&] { return content->screen() != sessionScreen; }));
        ASSERT_TRUE(shows("unlock"));
        EXPECT_TRUE(settle([] { return fileDialogs().isEmpty(); })) << "a file panel outlived the session";
        EXPECT_FALSE(QApplication::activeModalWidget());

        auto* password = content->screen()->findChild<QLineEdit*>(QStringLiteral("recovery.master"));
        ASSERT_TRUE(password);
        typeIntoProgramWindow(*password, QStringLiteral("nach der Sperre"));
        EXPECT_EQ(password->text(), QStringLiteral("nach der Sperre"));
        EXPECT_TRUE(content->screen()->findChild<QPushButton*>(QStringLiteral("recovery.unlock"))->isEnabled());
        // The whole screen, where a panel left above the window would show.
        const QString shot = screenshotPath(QStringLiteral("lock-closes-panel-%1.png").arg(QLatin1String(c.name)));
        EXPECT_TRUE(programWindow->screen()->grabWindow(0).save(shot));

        settle([] { return false; });
        EXPECT_EQ(writtenState(), before);
        EXPECT_FALSE(store->pendingImport());
        EXPECT_FALSE(content->importPrompt());
        EXPECT_FALSE(preferences->stored);
        EXPECT_FALSE(store->hasSavedBackupFolderSelection());
        EXPECT_FALSE(store->errorMessage());
        closeProgram();
    }
}

} // namespace
} // namespace hortel::testing
