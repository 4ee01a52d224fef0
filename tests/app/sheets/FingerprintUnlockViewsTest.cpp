/*
 * Drives the unlock screen, the vault window and the actions menu against a store whose
 * fingerprint service is a scripted double, and checks texts, visibility and store state while
 * verifications are held and then answered. SetUp creates and unlocks a vault with the master
 * password. enrollFromTheMenu then sets fingerprint unlock up through the menu, and
 * lockedWithThePromptWaiting builds on it to lock, go to the background, show a ContentView and
 * return to the foreground so that exactly one verification waits. Tests answer that verification
 * through the double, with success or an error, and wait on the store with settle. The menu is
 * refilled with fillActionsMenu before each new lookup, so enabled states and text lines come from
 * the store as it is at that moment.
 */
#include "app/shell/ProductStoreFixture.h"
#include "biometric/VaultBiometricError.h"
#include "sheets/UnlockView.h"
#include "shell/ContentView.h"
#include "support/BiometricDoubles.h"
#include "window/VaultActionsMenu.h"
#include "window/VaultView.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace hortel {
namespace {

using Error = VaultBiometricError;

// The unlock screen and the actions menu of a product store whose Touch ID service is scripted: the vault was
// created with the master password and Touch ID set up in that session.
class FingerprintUnlockViewsTest : public ProductStoreFixture {
protected:
    // The status the store reports after a successful setup. It is also the text the unlock
    // screen's line falls back to when typing ends a waiting prompt.
    static inline const QString enrolledText =
        QStringLiteral("Touch ID für diesen lokalen Hortel auf diesem Mac eingerichtet.");
    static inline const QString touchText =
        QStringLiteral("Bitte einen eingerichteten Finger auf den Fingerabdruckleser legen.");
    // The text the unlock screen's line shows while a verification waits: the store's unlock
    // reason, a newline, then touchText.
    static inline const QString unlockPrompt = VaultBiometricUnlock::unlockReason + u'\n' + touchText;

    void SetUp() override {
        // The double's service is injected into the store's dependencies before the store exists,
        // so every biometric call below reaches the scripted double.
        makeStore([&](VaultStore::Dependencies& deps) { deps.biometricUnlock = touchID.service; });
        ASSERT_TRUE(await(store->discoverStartup()));
        store->create(password);
        // Waiting for isAuthenticating to clear as well as for the unlocked state means no
        // creation work is still running when a test begins.
        ASSERT_TRUE(settle([&] { return store->state() == State::unlocked && !store->isAuthenticating(); }));
    }

    void enrollFromTheMenu() {
        fillActionsMenu(menu, *store, product, {});
        ASSERT_TRUE(action("Touch ID einrichten")->isEnabled());
        action("Touch ID einrichten")->trigger();
        // The setup runs asynchronously, so its status is read only once authentication has
        // finished.
        ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
        ASSERT_EQ(store->biometricStatus(), enrolledText);
    }

    // Locked, away and back: the unlock screen comes up in a new foreground period with the prompt waiting.
    void lockedWithThePromptWaiting() {
        enrollFromTheMenu();
        // With holdVerify set, the next verification stays pending until answerVerifications is
        // called, so the waiting prompt can be observed.
        touchID.holdVerify = true;
        store->lock();
        // The screen is built and shown while in the background. The foreground event that follows
        // opens a new foreground period, and waitingVerifications() == 1 then confirms that
        // exactly one prompt started by itself.
        store->handleSessionEvent(VaultSessionEvent::background);
        content = std::make_unique<ContentView>(*store, product, std::function<void()>());
        content->resize(780, 640);
        content->show();
        ASSERT_TRUE(settle([&] { return unlockView() && unlockView()->isVisible(); }));
        store->handleSessionEvent(VaultSessionEvent::foreground);
        ASSERT_TRUE(settle([&] { return touchID.waitingVerifications() == 1; }));
    }

    // Matches the whole label exactly and returns nullptr when no action carries it.
    QAction* action(const char* text) const {
        for (QAction* candidate : menu.actions())
            if (candidate->text() == QString::fromUtf8(text))
                return candidate;
        return nullptr;
    }
    // Collects only actions flagged with the "textLine" property, which are the status lines in
    // the menu rather than its commands.
    QStringList textLines() const {
        QStringList lines;
        for (const QAction* candidate : menu.actions())
            if (candidate->property("textLine").toBool())
                lines << candidate->text();
        return lines;
    }
    // Yields null while the current screen is not an UnlockView; the settle in
    // lockedWithThePromptWaiting depends on that to wait for the screen.
    UnlockView* unlockView() const { return qobject_cast<UnlockView*>(content->screen()); }
    QLabel* biometricLine() const { return find<QLabel>(*content->screen(), "recovery.biometric"); }
    QWidget* progress() const { return find<QWidget>(*content->screen(), "recovery.progress"); }

    const QString password = QStringLiteral("ein langes Master-Passwort");
    // Holds holdVerify, items and waitingVerifications, which the tests use to script and inspect
    // the fingerprint service.
    testing::ScriptedBiometrics touchID;
    QMenu menu;
    std::unique_ptr<ContentView> content;
};

TEST_F(FingerprintUnlockViewsTest, MenuSetsUpAndRemovesTouchIDAndShowsItsStatus) {
    enrollFromTheMenu();
    fillActionsMenu(menu, *store, product, {});
    EXPECT_EQ(textLines(), QStringList{enrolledText});

    // The removal starts asynchronously. The refill right after captures the menu while it is
    // still running, when both fingerprint actions must be disabled.
    action("Touch-ID-Freigabe entfernen")->trigger();
    fillActionsMenu(menu, *store, product, {});
    EXPECT_FALSE(action("Touch ID einrichten")->isEnabled()) << "while the removal runs";
    EXPECT_FALSE(action("Touch-ID-Freigabe entfernen")->isEnabled());
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    fillActionsMenu(menu, *store, product, {});
    EXPECT_EQ(textLines(), QStringList{"Lokale Touch-ID-Freigabe entfernt."});
    EXPECT_TRUE(touchID.items.empty());

    // The removal ended the master-password session's right to set Touch ID up.
    action("Touch ID einrichten")->trigger();
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_EQ(store->errorMessage(), Error::masterAuthenticationRequired().message());
}

TEST_F(FingerprintUnlockViewsTest, UnlockScreenPromptsByItselfAndOpensTheVault) {
    lockedWithThePromptWaiting();
    // No system dialog asks for the finger: the screen does, and loads nothing while it waits.
    EXPECT_TRUE(biometricLine()->isVisible());
    EXPECT_EQ(biometricLine()->text(), unlockPrompt);
    // While the prompt waits, progress stays hidden and canSubmit is false, so the screen shows no
    // loading state.
    EXPECT_FALSE(progress()->isVisible());
    EXPECT_FALSE(unlockView()->canSubmit());
    ASSERT_TRUE(content->grab().save(screenshotPath(QStringLiteral("unlock-touch-id-prompt-waiting.png"))));

    // Called with no argument, the double answers with success, and the store unlocks.
    touchID.answerVerifications();
    ASSERT_TRUE(settle([&] { return store->state() == State::unlocked; }));
    EXPECT_EQ(store->biometricStatus(), QStringLiteral("Lokalen Hortel mit Touch ID entsperrt."));
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(FingerprintUnlockViewsTest, AWaitingPromptReplacesAnEarlierUnavailabilityText) {
    lockedWithThePromptWaiting();
    // The first prompt ends with hardwareUnavailable, whose message then fills the line.
    touchID.answerVerifications(Error::hardwareUnavailable());
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    ASSERT_EQ(biometricLine()->text(), Error::hardwareUnavailable().message());

    // A new background/foreground pair starts a fresh prompt, whose text replaces the
    // unavailability message.
    store->handleSessionEvent(VaultSessionEvent::background);
    store->handleSessionEvent(VaultSessionEvent::foreground);
    ASSERT_TRUE(settle([&] { return touchID.waitingVerifications() == 1; }));
    EXPECT_EQ(biometricLine()->text(), unlockPrompt);
    EXPECT_FALSE(progress()->isVisible());

    // The prompt ends, and with it its text; the answer's text follows.
    touchID.answerVerifications(Error::authenticationFailed());
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_FALSE(store->biometricPrompt());
    EXPECT_EQ(biometricLine()->text(), Error::authenticationFailed().message());
}

// The vault window is shown before setup starts; its fingerprintPrompt line stays hidden until a
// setup verification waits, and then shows the enrollment reason instead of the unlock reason.
TEST_F(FingerprintUnlockViewsTest, TheVaultWindowAsksForTheFingerWhileTheSetUpWaits) {
    content = std::make_unique<ContentView>(*store, product, std::function<void()>());
    content->resize(980, 640);
    content->show();
    auto* window = qobject_cast<VaultView*>(content->screen());
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->fingerprintPrompt()->isVisible());

    touchID.holdVerify = true;
    fillActionsMenu(menu, *store, product, {});
    action("Touch ID einrichten")->trigger();
    ASSERT_TRUE(settle([&] { return touchID.waitingVerifications() == 1; }));
    EXPECT_TRUE(window->fingerprintPrompt()->isVisible());
    EXPECT_EQ(window->fingerprintPrompt()->text(), VaultBiometricUnlock::enrollmentReason + u'\n' + touchText);
    ASSERT_TRUE(content->grab().save(screenshotPath(QStringLiteral("vault-touch-id-set-up-waiting.png"))));

    touchID.answerVerifications();
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_FALSE(window->fingerprintPrompt()->isVisible());
    EXPECT_EQ(store->biometricStatus(), enrolledText);
}

TEST_F(FingerprintUnlockViewsTest, RefusedFingerShowsItsTextOnTheScreenWithoutAnAlert) {
    lockedWithThePromptWaiting();
    // A refused finger leaves the vault locked. It sets no errorMessage, so there is no alert,
    // only the line's text, and the unlock button stays available.
    touchID.answerVerifications(Error::authenticationFailed());
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_EQ(store->state(), State::locked);
    EXPECT_TRUE(biometricLine()->isVisible());
    EXPECT_EQ(biometricLine()->text(), Error::authenticationFailed().message());
    EXPECT_FALSE(progress()->isVisible());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_TRUE(find<QPushButton>(*content->screen(), "recovery.unlock")->isVisible());
}

TEST_F(FingerprintUnlockViewsTest, TypingThePasswordEndsThePrompt) {
    lockedWithThePromptWaiting();
    QLineEdit* field = find<QLineEdit>(*content->screen(), "recovery.master");
    // Typing only three characters is enough to cancel the waiting verification. The line returns
    // to enrolledText, with no error text.
    QTest::keyClicks(field, QStringLiteral("ein"));
    ASSERT_TRUE(settle([&] { return touchID.waitingVerifications() == 0; }));
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_FALSE(progress()->isVisible());
    EXPECT_EQ(biometricLine()->text(), enrolledText) << "no new Touch ID text";
    EXPECT_FALSE(store->errorMessage());
    // Completing the password and pressing Return still unlocks through the master password after
    // the prompt was cancelled.
    QTest::keyClicks(field, QStringLiteral(" langes Master-Passwort"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(settle([&] { return store->state() == State::unlocked; }));
}

} // namespace
} // namespace hortel
