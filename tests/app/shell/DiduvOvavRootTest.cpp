/*
 * Tests the demo's root widget, which switches between a pause screen and the vault content as the
 * session seeds, locks and resumes. Each test builds a root over a fixture session and shows it.
 * It then uses settle to pump scheduler work, Qt events and deferred deletes until a condition
 * holds. Screens are told apart by object name, and the resume button and progress bar are also
 * found by name.
 */
#include "shell/DiduvOvavRoot.h"

#include "app/shell/DemoSessionFixture.h"
#include "sheets/UnlockView.h"
#include "window/VaultView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace hortel {
namespace {

class DiduvOvavRootTest : public DemoSessionFixture {
protected:
    void SetUp() override {
        root = std::make_unique<DiduvOvavRoot>(makeSession());
        root->show();
    }

    // Runs queued work and the event loop until the condition holds.
    bool settle(const std::function<bool()>& condition) {
        // Capped at 100 rounds, and the final condition() is returned for the caller to assert.
        // Deferred deletes are flushed each round, so widgets queued for deletion are gone before
        // the condition is checked again.
        for (int round = 0; round < 100 && !condition(); ++round) {
            scheduler->runPosted();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return condition();
    }

    bool showsPauseScreen() const {
        return root->screen() && root->screen()->objectName() == QStringLiteral("demo.pauseScreen");
    }
    bool showsContent() const { return root->screen() && root->screen()->objectName() == QStringLiteral("content"); }
    VaultStore& store() const { return root->session().store(); }
    QPushButton* resumeButton() const { return root->findChild<QPushButton*>(QStringLiteral("demo.resume")); }
    QProgressBar* progress() const { return root->findChild<QProgressBar*>(QStringLiteral("demo.resumeProgress")); }

    std::unique_ptr<DiduvOvavRoot> root;
};

TEST_F(DiduvOvavRootTest, ShowsThePauseScreenWhileSeedingThenTheVault) {
    EXPECT_GE(root->minimumWidth(), 780);
    EXPECT_GE(root->minimumHeight(), 520);
    // Right after showing, seeding is still pending, so the pause screen is up before any
    // scheduler round runs.
    ASSERT_TRUE(showsPauseScreen());
    const auto* notice = root->findChild<QLabel*>(QStringLiteral("demo.safety-notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), DiduvOvavSession::banner());
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    QStringList texts;
    for (const QLabel* label : root->screen()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Demo ist pausiert")));

    ASSERT_TRUE(settle([&] { return showsContent(); }));
    EXPECT_EQ(store().state(), State::unlocked);
    EXPECT_EQ(store().vault().folders.size(), 1);
    EXPECT_EQ(store().vault().entries.size(), 3);
    // Exactly one monitor has started by the time the content shows.
    EXPECT_EQ(monitorsStarted, 1);
}

// The pause screen takes the content's place on a lock; the content builds nothing more on its way out, neither
// a vault window for the new session nor an unlock screen.
TEST_F(DiduvOvavRootTest, ALockBuildsNoScreenInsideTheDepartingContent) {
    ASSERT_TRUE(settle([&] { return showsContent(); }));
    // Clearing pending deletions first makes the count of one refer to the live content only.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(root->findChildren<VaultView*>().size(), 1);
    store().lock(QStringLiteral("Test"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsPauseScreen());
    // At most one VaultView may remain, since the old one may still await deletion, and none may
    // be added.
    EXPECT_LE(root->findChildren<VaultView*>().size(), 1);
    EXPECT_TRUE(root->findChildren<UnlockView*>().isEmpty());
}

TEST_F(DiduvOvavRootTest, ALockDestroysTheVaultViewAndResumeBringsANewOne) {
    ASSERT_TRUE(settle([&] { return showsContent(); }));
    const QPointer<QWidget> before = root->screen();
    const QUuid session = store().sessionID();

    store().lock(QStringLiteral("Test"));
    EXPECT_TRUE(showsPauseScreen());
    // The old content must actually be destroyed, which settle sees through the QPointer turning
    // null.
    ASSERT_TRUE(settle([&] { return before.isNull(); }));

    QPushButton* button = resumeButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(progress()->isVisibleTo(root.get()));
    // The click disables the button and shows the progress bar at once, before any scheduler work
    // runs.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(progress()->isVisibleTo(root.get()));

    ASSERT_TRUE(settle([&] { return showsContent(); }));
    // The resume unlocked under a different session ID.
    EXPECT_NE(store().sessionID(), session);
    EXPECT_FALSE(root->session().isResuming());
}

TEST_F(DiduvOvavRootTest, AFailedResumeLeavesThePauseScreenUsable) {
    ASSERT_TRUE(settle([&] { return showsContent(); }));
    store().lock();
    root->session().finish(); // the vault is gone: unlocking cannot succeed
    ASSERT_TRUE(settle([&] { return showsPauseScreen(); }));

    QTest::mouseClick(resumeButton(), Qt::LeftButton);
    // Waits for isResuming to drop rather than for a screen, because a failed resume never shows
    // content.
    ASSERT_TRUE(settle([&] { return !root->session().isResuming(); }));
    EXPECT_TRUE(showsPauseScreen());
    EXPECT_TRUE(resumeButton()->isEnabled());
    EXPECT_FALSE(progress()->isVisibleTo(root.get()));
    EXPECT_EQ(store().state(), State::locked);
}

// The window closes before the sample vault exists: the start task ends with it, starts no monitoring, and
// leaves nothing suspended behind (which LeakSanitizer would report when the test runner exits).
TEST_F(DiduvOvavRootTest, ClosingTheWindowWhileSeedingWaitsEndsTheStartTask) {
    ASSERT_TRUE(showsPauseScreen());
    // The store is still authenticating, so the seeding task is suspended when the root goes away.
    ASSERT_TRUE(store().isAuthenticating());
    root->close();
    root.reset();
    // Running leftover work after the reset shows the ended task starts no monitor later.
    scheduler->runPosted();
    QCoreApplication::processEvents();
    EXPECT_EQ(monitorsStarted, 0);
}

} // namespace
} // namespace hortel
