/*
 * Tests the unlock screen in two layers. A table checks UnlockSubmission::isAllowed, the rule that
 * decides whether a typed password may be sent. A fixture starts a store that is locked with a
 * known password, shows it inside a ContentView, and drives the unlock screen through its widgets'
 * object names. The fixture tests cover how a submit empties the field and the store's draft, how
 * the store answers a duplicate submit and a wrong password with an alert in front, and how the
 * recovery buttons behave. They also cover the status line's colour and how a lock rebuilds the
 * screen.
 */
#include "sheets/UnlockView.h"

#include "app/sheets/SheetTestSupport.h"
#include "app/shell/ProductStoreFixture.h"
#include "files/PlatformFileError.h"
#include "shell/ContentView.h"
#include "support/BiometricDoubles.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace hortel {
namespace {

using State = VaultStore::State;

// One row of isAllowed's inputs with the verdict it should give; name labels the row in failure
// output, and presented is the session the screen was shown for, or nullopt before it was shown.
struct SubmissionCase {
    const char* name;
    QString password;
    State state;
    bool isAuthenticating;
    std::optional<QUuid> presented;
    bool hasModal;
    bool allowed;
};

// Every refused row differs from the first row in exactly one input, so each false verdict pins
// down one condition; the " " row shows that only an empty field is refused, not one holding only
// whitespace.
TEST(UnlockSubmission, AllowsOnlyATypedPasswordFromTheScreenOfThisSessionWithNothingInFront) {
    const QUuid session = QUuid::createUuid();
    const std::vector<SubmissionCase> cases = {
        {"everything in place", QStringLiteral("geheim"), State::locked, false, session, false, true},
        {"one space", QStringLiteral(" "), State::locked, false, session, false, true},
        {"an empty field", QString(), State::locked, false, session, false, false},
        {"set-up", QStringLiteral("geheim"), State::setup, false, session, false, false},
        {"unlocked", QStringLiteral("geheim"), State::unlocked, false, session, false, false},
        {"authenticating", QStringLiteral("geheim"), State::locked, true, session, false, false},
        {"something modal", QStringLiteral("geheim"), State::locked, false, session, true, false},
        {"not yet shown", QStringLiteral("geheim"), State::locked, false, std::nullopt, false, false},
        {"shown in another session", QStringLiteral("geheim"), State::locked, false, QUuid::createUuid(), false, false},
    };
    // The row's name is streamed into the failure message, so a failing row is identified without
    // stopping the loop.
    for (const SubmissionCase& c : cases)
        EXPECT_EQ(
            UnlockSubmission::isAllowed(c.password, c.state, c.isAuthenticating, session, c.presented, c.hasModal),
            c.allowed)
            << c.name;
}

// The unlock screen inside the content view, which shows the store's alerts and sheets.
class UnlockViewTest : public ProductStoreFixture {
protected:
    // ASSERT_NO_FATAL_FAILURE is needed because a failed ASSERT inside startLocked only returns
    // from that helper; without it the test would go on over a store that was never locked.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startLocked(password));
        show();
    }

    // Builds a new ContentView; assigning to the unique_ptr destroys any earlier view first. The
    // wait ends only once the current screen casts to UnlockView and is visible, because the first
    // screen may not exist yet when show() returns.
    void show(std::function<void()> grantAction = {}) {
        content = std::make_unique<ContentView>(*store, product, std::move(grantAction));
        content->show();
        ASSERT_TRUE(settle([&] { return unlockView() && unlockView()->isVisible(); }));
    }

    // These helpers look the widget up again on every call instead of keeping it, so after a lock
    // rebuilds the screen they reach the new widgets rather than deleted ones.
    UnlockView* unlockView() const { return qobject_cast<UnlockView*>(content->screen()); }
    QLineEdit* field() const { return find<QLineEdit>(*content->screen(), "recovery.master"); }
    QPushButton* button(const char* name) const { return find<QPushButton>(*content->screen(), name); }
    QLabel* label(const char* name) const { return find<QLabel>(*content->screen(), name); }

    // The password startLocked locked the store with; it contains spaces, so the Return test also
    // shows that it is sent as typed.
    const QString password = QStringLiteral("ein langes Master-Passwort");
    // Only the Screenshot test wires this into a store, by passing its service to makeStore.
    testing::ScriptedBiometrics touchID;
    std::unique_ptr<ContentView> content;
};

// Typing creates a draft in the store. Return must empty both the field and the draft before
// authentication finishes, and the progress widget shows while it runs; only after that does the
// test wait for unlocked and the vault window.
TEST_F(UnlockViewTest, ReturnUnlocksWithThePasswordAsTyped) {
    QTest::keyClicks(field(), password);
    EXPECT_TRUE(VaultStoreTestAccess::hasMasterPasswordDraft(*store));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(field()->text(), QString());
    EXPECT_FALSE(VaultStoreTestAccess::hasMasterPasswordDraft(*store));
    EXPECT_TRUE(store->isAuthenticating());
    EXPECT_TRUE(find<QWidget>(*content, "recovery.progress")->isVisible());
    ASSERT_TRUE(settle([&] { return store->state() == State::unlocked; }));
    ASSERT_TRUE(settle([&] { return content->screen()->objectName() == QStringLiteral("vault.window"); }));
}

// For each way of emptying the field, checks that undo cannot bring the text back. The case then
// restores the password echo that undoneText switched off, waits for the attempt to end, and
// clears the error it raised, so the next case starts with no alert in front.
TEST_F(UnlockViewTest, NoEmptiedPasswordCanBeUndone) {
    const struct {
        const char* name;
        std::function<void()> empty;
    } cases[] = {
        {"a wrong attempt", [&] { QTest::keyClick(field(), Qt::Key_Return); }},
        {"a recovery action", [&] { QTest::mouseClick(button("recovery.grant"), Qt::LeftButton); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::keyClicks(field(), QStringLiteral("falsch getippt"));
        c.empty();
        ASSERT_EQ(field()->text(), QString());
        EXPECT_EQ(testing::undoneText(field()), QString());
        field()->setEchoMode(QLineEdit::Password);
        ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
        store->setErrorMessage(std::nullopt);
    }
}

// Return, then a click, then a direct submitUnlock call, all while the first attempt is still
// authenticating. The derivation counter rising by exactly one shows that only the first submit
// reached the store.
TEST_F(UnlockViewTest, ASecondSubmitRightAfterTheFirstSendsNothing) {
    const int derivationsBefore = derivation.calls();
    QTest::keyClicks(field(), password);
    QTest::keyClick(field(), Qt::Key_Return);
    QTest::mouseClick(button("recovery.unlock"), Qt::LeftButton);
    unlockView()->submitUnlock();
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_EQ(store->state(), State::unlocked);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(derivation.calls() - derivationsBefore, 1);
}

// A wrong attempt empties the field at once, but the alert appears asynchronously, hence the wait;
// its text is the store's error message itself, drawn as plain text.
TEST_F(UnlockViewTest, AWrongPasswordEmptiesTheFieldAndShowsTheAlertUntilItIsDismissed) {
    QTest::keyClicks(field(), QStringLiteral("falsch"));
    QTest::mouseClick(button("recovery.unlock"), Qt::LeftButton);
    EXPECT_EQ(field()->text(), QString());
    ASSERT_TRUE(settle([&] { return content->alert() && content->alert()->isVisible(); }));
    EXPECT_EQ(store->state(), State::locked);
    QMessageBox* alert = content->alert();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Tresor Nord"));
    EXPECT_EQ(alert->text(), *store->errorMessage());
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);

    // The alert stands in front: nothing can be sent, not even with Return.
    field()->setText(password);
    EXPECT_FALSE(button("recovery.unlock")->isEnabled());
    // Calling submitUnlock directly gets around the disabled button and is still refused; the
    // field keeps the password because nothing was sent.
    unlockView()->submitUnlock();
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_EQ(field()->text(), password);

    // The OK click clears the store's message synchronously, while the alert widget goes away only
    // later, so its removal is awaited.
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(store->errorMessage());
    ASSERT_TRUE(settle([&] { return !content->alert(); }));
    EXPECT_TRUE(button("recovery.unlock")->isEnabled());
}

// Each recovery button must empty the field and the draft synchronously, and then open exactly one
// panel of the expected kind.
TEST_F(UnlockViewTest, RecoveryButtonsEmptyTheFieldBeforeCallingTheStore) {
    struct RecoveryCase {
        const char* button;
        ScriptedPanels::Kind panel;
    };
    for (const RecoveryCase& c : {RecoveryCase{"recovery.grant", ScriptedPanels::Kind::chooseFolder},
                                  RecoveryCase{"recovery.import", ScriptedPanels::Kind::openJsonFile}}) {
        SCOPED_TRACE(c.button);
        // Counts the panels already shown, so each case checks only the panel its own click
        // opened.
        const size_t shownBefore = panels->shown().size();
        QTest::keyClicks(field(), QStringLiteral("halb getippt"));
        QTest::mouseClick(button(c.button), Qt::LeftButton);
        EXPECT_EQ(field()->text(), QString());
        EXPECT_FALSE(VaultStoreTestAccess::hasMasterPasswordDraft(*store));
        ASSERT_TRUE(settle([&] { return panels->shown().size() == shownBefore + 1; }));
        EXPECT_EQ(panels->shown().back().kind, c.panel);
        // Answers the panel as cancelled; the wait with a predicate that never holds lets that
        // answer be processed before the next case types.
        panels->answer(std::nullopt);
        settle([] { return false; });
    }
}

// show() rebuilds the view with a grant action. The action records the field's text when it runs:
// an empty string proves the field was emptied first, and an empty panel list proves the store's
// own grant was not called.
TEST_F(UnlockViewTest, AGivenGrantActionReplacesTheStoresGrant) {
    std::optional<QString> typedWhenCalled;
    show([&] { typedWhenCalled = field()->text(); });
    QTest::keyClicks(field(), QStringLiteral("halb getippt"));
    QTest::mouseClick(button("recovery.grant"), Qt::LeftButton);
    EXPECT_EQ(typedWhenCalled, QString());
    EXPECT_TRUE(panels->shown().empty());
}

// The rows show that the status line turns red only for a status beginning with exactly
// "iCloud-Sicherung fehlgeschlagen", case included, and never for those words further inside. An
// access failure takes over the line with its description and is red whatever the backup status
// says.
TEST_F(UnlockViewTest, StatusLineIsRedForAnAccessFailureAndAFailedBackup) {
    const VaultAccessFailure failure(QStringLiteral("Lokalen Hortel lesen"), QStringLiteral("/tresor/vault.json"),
                                     std::make_exception_ptr(PlatformFileError(
                                         EACCES, QStringLiteral("/tresor/vault.json"), QStringLiteral("open"))));
    struct StatusCase {
        const char* name;
        QString backupStatus;
        std::optional<VaultAccessFailure> access;
        QString shown;
        bool red;
    };
    const QString failed = QStringLiteral("iCloud-Sicherung fehlgeschlagen im Ordner „Hortel“: kein Platz");
    const std::vector<StatusCase> cases = {
        {"no backup yet", QStringLiteral("Noch keine iCloud-Sicherung erstellt."), std::nullopt,
         QStringLiteral("Noch keine iCloud-Sicherung erstellt."), false},
        {"a failed backup", failed, std::nullopt, failed, true},
        {"the same words inside", QStringLiteral("Letzte iCloud-Sicherung fehlgeschlagen"), std::nullopt,
         QStringLiteral("Letzte iCloud-Sicherung fehlgeschlagen"), false},
        {"another case", QStringLiteral("icloud-Sicherung fehlgeschlagen"), std::nullopt,
         QStringLiteral("icloud-Sicherung fehlgeschlagen"), false},
        {"an access failure", QStringLiteral("Noch keine iCloud-Sicherung erstellt."), failure,
         failure.errorDescription(), true},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        store->setBackupStatus(c.backupStatus);
        // Sets both inputs on every row, so the nullopt rows clear any access failure an earlier
        // row left behind.
        VaultStoreTestAccess::setAccessStatus(*store, c.access);
        QLabel* status = label("recovery.status");
        EXPECT_EQ(status->text(), c.shown);
        // The colour the text is drawn in: red, else the palette's secondary colour.
        EXPECT_EQ(status->palette().color(status->foregroundRole()),
                  c.red ? QColor(Qt::red) : status->palette().color(QPalette::PlaceholderText));
        EXPECT_EQ(status->textFormat(), Qt::PlainText);
        EXPECT_TRUE(status->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
}

// The lock message stays hidden until a lock gives a reason, then shows that reason word for word.
TEST_F(UnlockViewTest, ShowsTheLockReasonAndOnlyWhatThisStoreOffers) {
    EXPECT_FALSE(label("recovery.lockMessage")->isVisible());
    store->lock(QStringLiteral("Nach 15 Minuten Inaktivität gesperrt. Ungespeicherte Entwürfe wurden verworfen."));
    ASSERT_TRUE(settle([&] { return unlockView() && unlockView()->isVisible(); }));
    EXPECT_TRUE(label("recovery.lockMessage")->isVisible());
    EXPECT_EQ(label("recovery.lockMessage")->text(),
              QStringLiteral("Nach 15 Minuten Inaktivität gesperrt. Ungespeicherte Entwürfe wurden verworfen."));
    // No cloud database and no fingerprint service here.
    EXPECT_FALSE(button("recovery.newLocalVault")->isVisible());
    EXPECT_FALSE(find<QLabel>(*content, "recovery.biometric")->isVisible());
    EXPECT_FALSE(label("recovery.savedSelection")->isVisible());
}

// The store stays locked, yet the lock replaces the screen: the QPointer to the old screen becomes
// null. The new screen starts empty, with canSubmit false until something is typed.
TEST_F(UnlockViewTest, ALockInTheSameStateBuildsAFreshScreen) {
    const QPointer<UnlockView> before = unlockView();
    QTest::keyClicks(field(), QStringLiteral("angefangen"));
    store->lock();
    ASSERT_TRUE(settle([&] { return before.isNull() && unlockView() && unlockView()->isVisible(); }));
    EXPECT_EQ(field()->text(), QString());
    EXPECT_TRUE(unlockView()->canSubmit() == false);
    QTest::keyClicks(field(), password);
    EXPECT_TRUE(unlockView()->canSubmit());
}

// The old content view is destroyed before makeStore replaces the store it was built over. touchID
// is marked not enrolled before the store takes its service, and the fixed 780 by 640 size keeps
// the picture's layout the same between runs.
TEST_F(UnlockViewTest, Screenshot) {
    content.reset();
    touchID.unavailable = VaultBiometricError::notEnrolled();
    ProductStoreFixture::makeStore([&](VaultStore::Dependencies& deps) { deps.biometricUnlock = touchID.service; });
    store->lock(QStringLiteral("Nach 15 Minuten Inaktivität gesperrt. Ungespeicherte Entwürfe wurden verworfen."));
    store->setBackupStatus(
        QStringLiteral("iCloud-Sicherung fehlgeschlagen im Ordner „Hortel“: Auf dem Datenträger ist kein Platz."));
    show();
    content->resize(780, 640);
    QTest::keyClicks(field(), QStringLiteral("geheim"));
    ASSERT_TRUE(content->grab().save(screenshotPath(QStringLiteral("unlock-lock-message-red-status.png"))));
}

} // namespace
} // namespace hortel
