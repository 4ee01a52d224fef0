/*
 * Tests ContentView, which chooses its screen from the store's state and shows the store's error
 * message and import requests as modal windows. Screens are found by object name: setup,
 * vault.window and unlock. The tests check the full path from set-up to unlock, and that a lock
 * builds its screen in a later event-loop pass while the old one is deleted later. They also check
 * the alert's lifetime and parent, that a new import request replaces the prompt, and that a demo
 * session's refusal reaches the alert.
 */
#include "shell/ContentView.h"

#include "app/shell/DemoSessionFixture.h"
#include "app/shell/ProductStoreFixture.h"
#include "sheets/SetupView.h"
#include "sheets/UnlockView.h"
#include "window/VaultView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace hortel {
namespace {

class ContentViewTest : public ProductStoreFixture {
protected:
    // The view gets an empty grant action, so the store's own grant is used; the wait with a
    // predicate that never holds lets the first screen be built.
    void showContent() {
        content = std::make_unique<ContentView>(*store, product, std::function<void()>());
        content->show();
        settle([] { return false; });
    }

    // Empty when the view has no screen, so the comparisons in shows() simply fail instead of
    // dereferencing null.
    QString screenName() const { return content->screen() ? content->screen()->objectName() : QString(); }
    bool shows(const char* name) {
        return settle([&] { return screenName() == QLatin1String(name) && content->screen()->isVisible(); });
    }

    std::unique_ptr<ContentView> content;
};

// Besides the screen flow, checks that the view asks for at least 780 by 520 pixels. Set-up needs
// the same password in both fields, and the lock's reason must reach the unlock screen.
TEST_F(ContentViewTest, FollowsTheStoreFromSetUpToTheVaultToTheLockAndBack) {
    ASSERT_NO_FATAL_FAILURE(startFresh());
    showContent();
    EXPECT_GE(content->minimumWidth(), 780);
    EXPECT_GE(content->minimumHeight(), 520);
    ASSERT_TRUE(shows("setup"));

    const QString password = QStringLiteral("ein langes Master-Passwort");
    for (const char* field : {"setup.master", "setup.confirmation"})
        QTest::keyClicks(find<QLineEdit>(*content, field), password);
    QTest::mouseClick(find<QPushButton>(*content, "setup.create"), Qt::LeftButton);
    ASSERT_TRUE(shows("vault.window"));

    store->lock(QStringLiteral("Gesperrt zum Test."));
    ASSERT_TRUE(shows("unlock"));
    EXPECT_EQ(find<QLabel>(*content->screen(), "recovery.lockMessage")->text(), QStringLiteral("Gesperrt zum Test."));

    QTest::keyClicks(find<QLineEdit>(*content->screen(), "recovery.master"), password);
    QTest::mouseClick(find<QPushButton>(*content->screen(), "recovery.unlock"), Qt::LeftButton);
    ASSERT_TRUE(shows("vault.window"));
}

// A lock builds one screen, the unlock screen, once lock() has returned: no vault window for the new session
// that would be thrown away at once.
TEST_F(ContentViewTest, ALockBuildsOnlyTheUnlockScreenOnceTheLockHasReturned) {
    ASSERT_NO_FATAL_FAILURE(startFresh());
    store->create(QStringLiteral("ein langes Master-Passwort"));
    ASSERT_TRUE(settle([&] { return store->state() == State::unlocked; }));
    showContent();
    ASSERT_TRUE(shows("vault.window"));
    const QPointer<QWidget> window = content->screen();

    // Right after lock() returns, the old VaultView is still the only screen and no UnlockView
    // exists yet: building the screen waits for the event loop.
    store->lock();
    EXPECT_EQ(content->findChildren<VaultView*>(), QList<VaultView*>{qobject_cast<VaultView*>(window.data())});
    EXPECT_TRUE(content->findChildren<UnlockView*>().isEmpty());

    // One pass of the event loop builds exactly one UnlockView and makes it the screen.
    QCoreApplication::processEvents();
    EXPECT_EQ(content->findChildren<UnlockView*>().size(), 1);
    EXPECT_EQ(content->screen(), content->findChildren<UnlockView*>().value(0));
    // The old vault window is deleted through deferred deletion, so only after those events are
    // sent does the QPointer become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_TRUE(content->findChildren<VaultView*>().isEmpty());
}

TEST_F(ContentViewTest, TheAlertFollowsTheErrorMessage) {
    ASSERT_NO_FATAL_FAILURE(startLocked(QStringLiteral("ein langes Master-Passwort")));
    showContent();
    EXPECT_FALSE(content->alert());

    // Presence decides, not content: an empty message still brings the alert.
    for (const QString& message : {QStringLiteral("Erster <b>Fehler</b>"), QString()}) {
        store->setErrorMessage(message);
        ASSERT_TRUE(settle([&] { return content->alert() && content->alert()->isVisible(); }));
        QMessageBox* alert = content->alert();
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("Tresor Nord"));
        EXPECT_EQ(alert->text(), message);
        EXPECT_EQ(alert->textFormat(), Qt::PlainText);
        ASSERT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("OK"));
        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        // The click clears the message in the store synchronously; the alert is removed
        // afterwards, hence the wait.
        EXPECT_FALSE(store->errorMessage());
        ASSERT_TRUE(settle([&] { return !content->alert(); }));
    }

    // Escape dismisses it as well; the store clearing the message closes it.
    store->setErrorMessage(QStringLiteral("Zweiter Fehler"));
    ASSERT_TRUE(settle([&] { return content->alert() && content->alert()->isVisible(); }));
    QTest::keyClick(content->alert(), Qt::Key_Escape);
    EXPECT_FALSE(store->errorMessage());
    store->setErrorMessage(QStringLiteral("Dritter Fehler"));
    ASSERT_TRUE(settle([&] { return content->alert() && content->alert()->isVisible(); }));
    // Clearing the message from the store's side, not through the alert, must also close it.
    store->setErrorMessage(std::nullopt);
    EXPECT_TRUE(settle([&] { return !content->alert(); }));
}

TEST_F(ContentViewTest, AnErrorRaisedWhileASheetIsOpenAppearsAboveTheSheet) {
    ASSERT_NO_FATAL_FAILURE(startLocked(QStringLiteral("ein langes Master-Passwort")));
    showContent();
    store->presentBackupImport(QStringLiteral("/home/nutzer/sicherung.json"));
    ASSERT_TRUE(settle([&] { return content->importPrompt() && content->importPrompt()->isVisible(); }));
    ASSERT_EQ(QApplication::activeModalWidget(), content->importPrompt());

    store->setErrorMessage(QStringLiteral("Während der Eingabe"));
    ASSERT_TRUE(settle([&] { return content->alert() && content->alert()->isVisible(); }));
    // The alert's parent is the prompt, which makes the alert the active modal window above the
    // sheet instead of behind it.
    EXPECT_EQ(content->alert()->parentWidget(), content->importPrompt());
    EXPECT_EQ(QApplication::activeModalWidget(), content->alert());

    // When the sheet goes away first, the message is still shown, now over the screen.
    store->lock();
    ASSERT_TRUE(settle([&] { return !content->importPrompt() && content->alert() && content->alert()->isVisible(); }));
    // Once the lock has removed the prompt, the same alert is shown with the content view as its
    // parent, and the message is unchanged.
    EXPECT_EQ(content->alert()->parentWidget(), content.get());
    EXPECT_EQ(content->alert()->text(), QStringLiteral("Während der Eingabe"));
}

TEST_F(ContentViewTest, AnotherImportRequestReplacesThePrompt) {
    ASSERT_NO_FATAL_FAILURE(startLocked(QStringLiteral("ein langes Master-Passwort")));
    showContent();
    store->presentBackupImport(QStringLiteral("/home/nutzer/erste.json"));
    ASSERT_TRUE(settle([&] { return content->importPrompt() && content->importPrompt()->isVisible(); }));
    const QPointer<BackupImportPrompt> first = content->importPrompt();
    QTest::keyClicks(find<QLineEdit>(*first, "import.password"), QStringLiteral("angefangen"));

    store->presentBackupImport(QStringLiteral("/home/nutzer/zweite.json"));
    // The first prompt is destroyed and a new one shows the second path, with an empty password
    // field. The pending import's id matching the new prompt shows that closing the old prompt did
    // not dismiss the new request.
    ASSERT_TRUE(settle([&] { return first.isNull() && content->importPrompt(); }));
    EXPECT_EQ(content->importPrompt()->request().path, QStringLiteral("/home/nutzer/zweite.json"));
    EXPECT_EQ(find<QLineEdit>(*content->importPrompt(), "import.password")->text(), QString());
    // Closing the old prompt did not dismiss the new request.
    ASSERT_TRUE(store->pendingImport());
    EXPECT_EQ(store->pendingImport()->id, content->importPrompt()->request().id);
}

class DemoContentViewTest : public DemoSessionFixture {};

TEST_F(DemoContentViewTest, TheDemoRefusalReachesTheAlertFromGrantAndImport) {
    const std::unique_ptr<DiduvOvavSession> session = makeSession();
    seed(*session);
    VaultStore& store = session->store();
    store.lock();
    ContentView content(store, session->product(), {});
    content.show();
    for (const char* button : {"recovery.grant", "recovery.import"}) {
        SCOPED_TRACE(button);
        QTest::mouseClick(content.screen()->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        // Bounded rounds of event processing stand in for settle, which this fixture does not use;
        // ten rounds limit the wait for the refusal's alert.
        for (int round = 0; round < 10 && !content.alert(); ++round)
            QCoreApplication::processEvents();
        ASSERT_TRUE(content.alert());
        EXPECT_EQ(content.alert()->text(),
                  QStringLiteral("Dateizugriffe außerhalb der isolierten Demo sind deaktiviert."));
        // The alert's title is the demo product's display name, not a fixed string.
        EXPECT_EQ(content.alert()->windowTitle(), session->product().branding().displayName);
        QTest::mouseClick(content.alert()->buttons().first(), Qt::LeftButton);
        EXPECT_FALSE(store.errorMessage());
        // Processes events and deferred deletions until the alert is gone, so the next button
        // starts with no alert in front.
        for (int round = 0; round < 10 && content.alert(); ++round) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

} // namespace
} // namespace hortel
