/*
 * Tests the backup import prompt brought up from the locked vault's unlock screen. SetUp creates a
 * vault with a folder, stores the vault file as it stands at backupPath, then deletes the folder
 * and locks, so a merge that worked shows as the folder coming back. It then shows a ContentView,
 * clicks the import button and waits for the prompt. vaultBefore records the vault file after
 * that, and each test compares vaultFile() against it to tell whether the import wrote.
 */
#include "sheets/BackupImportPrompt.h"

#include "app/sheets/SheetTestSupport.h"
#include "app/shell/ProductStoreFixture.h"
#include "shell/ContentView.h"
#include "support/GatedBackgroundExecutor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace hortel {
namespace {

// A locked vault, a backup of it taken earlier under its own password, and the import prompt the unlock
// screen's import button brings up for that backup.
class BackupImportPromptTest : public ProductStoreFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startFresh());
        store->create(password);
        // Creation finishes later; the folder can only be made once the store reports unlocked.
        ASSERT_TRUE(settle([&] { return store->state() == State::unlocked; }));
        ASSERT_TRUE(store->createFolder(QStringLiteral("Aus der Sicherung")));
        // The backup is the vault file as it is now, folder included, placed at backupPath outside
        // the vault; deleting the folder next gives the merge something to bring back.
        outsideFiles[backupPath] = vaultFile();
        ASSERT_TRUE(store->deleteFolder(store->vault().folders.first().id));
        store->lock();

        content = std::make_unique<ContentView>(*store, product, std::function<void()>());
        content->show();
        ASSERT_TRUE(settle([&] { return content->screen() && content->screen()->isVisible(); }));
        // Set before the click; the check on request().path below confirms the prompt opened for
        // this path.
        panels->script(backupPath);
        QTest::mouseClick(find<QPushButton>(*content->screen(), "recovery.import"), Qt::LeftButton);
        ASSERT_TRUE(settle([&] { return prompt() && prompt()->isVisible(); }));
        ASSERT_EQ(prompt()->request().path, backupPath);
        // Taken once the prompt is open, so a later difference can only come from the test's own
        // actions.
        vaultBefore = vaultFile();
    }

    BackupImportPrompt* prompt() const { return content->importPrompt(); }
    QLineEdit* field() const { return find<QLineEdit>(*prompt(), "import.password"); }
    QPushButton* mergeButton() const { return find<QPushButton>(*prompt(), "import.merge"); }

    const QString password = QStringLiteral("ein langes Master-Passwort");
    const QString backupPath = QStringLiteral("/home/nutzer/Sicherungen/hortel-sicherung.json");
    std::unique_ptr<ContentView> content;
    QByteArray vaultBefore;
};

TEST_F(BackupImportPromptTest, IsAWindowModalSheetOfTheContentView) {
    EXPECT_EQ(prompt()->parentWidget(), content.get());
    EXPECT_EQ(prompt()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(prompt()->width(), 500);
}

TEST_F(BackupImportPromptTest, AnEmptyFieldDisablesTheMerge) {
    EXPECT_FALSE(mergeButton()->isEnabled());
    // A single space already enables the merge: only an empty field disables it, and blanks are
    // not trimmed.
    QTest::keyClicks(field(), QStringLiteral(" "));
    EXPECT_TRUE(mergeButton()->isEnabled());
    QTest::keyClick(field(), Qt::Key_Backspace);
    EXPECT_FALSE(mergeButton()->isEnabled());
}

TEST_F(BackupImportPromptTest, AWrongPasswordKeepsThePromptOpenWithAnEmptyFieldUnderTheAlert) {
    // A QPointer, so the comparison below proves the same prompt is still shown rather than a new
    // one opened.
    const QPointer<BackupImportPrompt> shown = prompt();
    QTest::keyClicks(field(), QStringLiteral("falsches Passwort"));
    QTest::mouseClick(mergeButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return content->alert() && content->alert()->isVisible(); }));
    EXPECT_EQ(prompt(), shown.data());
    EXPECT_TRUE(prompt()->isVisible());
    EXPECT_EQ(field()->text(), QString());
    // The request stays pending, so another password can be tried in the same prompt.
    EXPECT_TRUE(store->pendingImport());
    EXPECT_EQ(vaultFile(), vaultBefore);
    EXPECT_EQ(testing::undoneText(field()), QString()) << "the wrong password cannot be brought back";
    // The alert belongs to the sheet and stands above it.
    EXPECT_EQ(content->alert()->parentWidget(), prompt());
    EXPECT_EQ(QApplication::activeModalWidget(), content->alert());
    EXPECT_EQ(content->alert()->text(), *store->errorMessage());
}

TEST_F(BackupImportPromptTest, TheRightPasswordMergesClosesThePromptAndLeavesTheStoreLockedWithItsStatus) {
    QTest::keyClicks(field(), password);
    QTest::mouseClick(mergeButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !content->importPrompt(); }));
    EXPECT_FALSE(store->pendingImport());
    EXPECT_FALSE(store->errorMessage());
    // A merge into a locked vault does not unlock it; its outcome is reported through lockMessage
    // instead.
    EXPECT_EQ(store->state(), State::locked);
    ASSERT_TRUE(store->lockMessage());
    EXPECT_NE(vaultFile(), vaultBefore);
    ASSERT_TRUE(settle([&] { return content->screen() && content->screen()->isVisible(); }));
    EXPECT_EQ(find<QLabel>(*content->screen(), "recovery.lockMessage")->text(), *store->lockMessage());

    // The deleted folder comes back from the backup.
    store->unlock(password);
    ASSERT_TRUE(settle([&] { return store->state() == State::unlocked; }));
    ASSERT_FALSE(store->vault().folders.isEmpty());
    // startsWith, since the test only requires the restored name to begin with the folder's name.
    EXPECT_TRUE(store->vault().folders.first().name.startsWith(QStringLiteral("Aus der Sicherung")));
}

TEST_F(BackupImportPromptTest, CancelClearsTheRequestWithoutImporting) {
    QTest::keyClicks(field(), password);
    QTest::mouseClick(find<QPushButton>(*prompt(), "import.cancel"), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !content->importPrompt(); }));
    EXPECT_FALSE(store->pendingImport());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(vaultFile(), vaultBefore);
}

TEST_F(BackupImportPromptTest, EscapeCancelsToo) {
    QTest::keyClick(prompt(), Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return !content->importPrompt(); }));
    EXPECT_FALSE(store->pendingImport());
}

TEST_F(BackupImportPromptTest, ATimeOutBeforeTheMergeClosesThePromptWithoutImporting) {
    QTest::keyClicks(field(), password);
    // The fake clock jumps by the idle limit while the prompt is open, so the session has timed
    // out before the merge is pressed.
    clock->advance(VaultStore::idleLimitSeconds);
    QTest::mouseClick(mergeButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !content->importPrompt(); }));
    EXPECT_FALSE(store->pendingImport());
    EXPECT_EQ(store->lockMessage(),
              QStringLiteral("Nach 15 Minuten Inaktivität gesperrt. Ungespeicherte Entwürfe wurden verworfen."));
    EXPECT_EQ(vaultFile(), vaultBefore);
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(BackupImportPromptTest, ALockClosesThePrompt) {
    QTest::keyClicks(field(), password);
    store->lock();
    ASSERT_TRUE(settle([&] { return !content->importPrompt(); }));
    EXPECT_EQ(vaultFile(), vaultBefore);
}

// While the backup's keys are derived the prompt shows its progress and the merge cannot be pressed again,
// even with a password typed anew; both return when the import ends, stored or refused.
TEST_F(BackupImportPromptTest, WhileTheImportRunsTheProgressShowsAndTheMergeIsDisabled) {
    // Wrong before right: the wrong password leaves the prompt open for the next case, the right
    // one closes it, so it must come last.
    const struct {
        const char* what;
        QString password;
        bool stored;
    } cases[] = {
        {"wrong password", QStringLiteral("falsches Passwort"), false},
        {"right password", password, true},
    };
    const auto gate = std::make_shared<GatedBackgroundExecutor>();
    // With the gate, the store's background work waits until releaseAll, which holds the import in
    // its running state long enough to inspect it.
    VaultStoreTestAccess::setBackgroundExecutor(*store, gate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* progress = find<QWidget>(*prompt(), "import.progress");
        EXPECT_FALSE(progress->isVisible());
        QTest::keyClicks(field(), c.password);
        QTest::mouseClick(mergeButton(), Qt::LeftButton);
        ASSERT_TRUE(settle([&] { return gate->heldCount() > 0; }));
        EXPECT_TRUE(progress->isVisible());
        QTest::keyClicks(field(), c.password);
        EXPECT_FALSE(mergeButton()->isEnabled());
        if (c.stored) {
            EXPECT_TRUE(prompt()->grab().save(screenshotPath(QStringLiteral("import-prompt-running.png"))));
        }

        ASSERT_TRUE(settle([&] {
            // Releasing inside the predicate repeats it on every poll, so work reaching the gate
            // after the first release is let through too.
            gate->releaseAll();
            // Done when the prompt has closed, the stored outcome, or when an alert stands, the
            // refused one.
            return !content->importPrompt() || content->alert();
        }));
        EXPECT_EQ(vaultFile() != vaultBefore, c.stored);
        // The right case has closed the prompt, so the remaining checks, which need it, apply to
        // the refused case only.
        if (c.stored)
            continue;
        EXPECT_FALSE(progress->isVisible());
        EXPECT_TRUE(mergeButton()->isEnabled());
        // Accepting the alert and clearing the field returns the prompt to an empty start, so the
        // next case types its password fresh.
        content->alert()->accept();
        ASSERT_TRUE(settle([&] { return !content->alert(); }));
        field()->clear();
    }
}

TEST_F(BackupImportPromptTest, Screenshot) {
    QTest::keyClicks(field(), QStringLiteral("geheim"));
    ASSERT_TRUE(prompt()->grab().save(screenshotPath(QStringLiteral("import-prompt.png"))));
}

} // namespace
} // namespace hortel
