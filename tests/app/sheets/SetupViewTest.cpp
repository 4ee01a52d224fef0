/*
 * Tests SetupView, which takes a new master password and its confirmation and asks the store to
 * create the vault. Each test starts from a fresh store in the setup state, via startFresh, and a
 * newly shown view. Length, counted in user-perceived characters with a minimum of 14, and
 * agreement are checked before the store is called. A failed check shows a warning and keeps both
 * fields; a passing submission clears both fields, shows progress and leaves creation to the
 * store.
 */
#include "sheets/SetupView.h"

#include "app/sheets/SheetTestSupport.h"
#include "app/shell/ProductStoreFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace hortel {
namespace {

const QString tooShort = QStringLiteral("Bitte mindestens 14 Zeichen verwenden.");
const QString mismatch = QStringLiteral("Die Passwörter stimmen nicht überein.");

class SetupViewTest : public ProductStoreFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startFresh());
        view = std::make_unique<SetupView>(*store, product);
        view->show();
    }

    QLineEdit* password() const { return find<QLineEdit>(*view, "setup.master"); }
    QLineEdit* confirmation() const { return find<QLineEdit>(*view, "setup.confirmation"); }
    QLabel* warning() const { return find<QLabel>(*view, "setup.warning"); }
    QPushButton* create() const { return find<QPushButton>(*view, "setup.create"); }
    QWidget* progress() const { return find<QWidget>(*view, "setup.progress"); }

    // Asserts that the field holds exactly the typed text, so a test fails at typing when the
    // field alters the input.
    void type(QLineEdit* field, const QString& text) {
        typeText(field, text);
        ASSERT_EQ(field->text(), text);
    }

    std::unique_ptr<SetupView> view;
};

struct SetupCase {
    const char* name;
    QString password;
    QString confirmation;
    // Nothing: the store creates the vault under exactly the typed password.
    std::optional<QString> warning;
};

TEST_F(SetupViewTest, ChecksLengthAndAgreementBeforeTheStore) {
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString composed = QStringLiteral("Gänseblümchenwiese");
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    // Guards that decomposition really changed the string; otherwise the normalization cases would
    // prove nothing.
    ASSERT_NE(composed, decomposed);
    // 12 letters plus one flag count as 13 characters and are refused. Dropping the last 5 units
    // from the decomposed meadow word leaves 13 letters, but 15 code points, so it is still too
    // short. A short password with another confirmation reports tooShort, so length is checked
    // before agreement. 14 spaces pass, which shows no trimming happens.
    const std::vector<SetupCase> cases = {
        {"13 characters", QStringLiteral("abcdefghijklm"), QStringLiteral("abcdefghijklm"), tooShort},
        {"13 letters and a flag", QStringLiteral("abcdefghijklm") + flag, QStringLiteral("abcdefghijklm") + flag, {}},
        {"12 letters and a flag are 13 characters", QStringLiteral("abcdefghijkl") + flag,
         QStringLiteral("abcdefghijkl") + flag, tooShort},
        {"13 letters and a skin-toned hand",
         QStringLiteral("abcdefghijklm\U0001F44B\U0001F3FD"),
         QStringLiteral("abcdefghijklm\U0001F44B\U0001F3FD"),
         {}},
        {"exactly 14", QStringLiteral("abcdefghijklmn"), QStringLiteral("abcdefghijklmn"), {}},
        {"14 spaces", QString(14, u' '), QString(14, u' '), {}},
        {"a decomposed confirmation", composed, decomposed, {}},
        {"a decomposed password counts letters, not code points", decomposed.left(decomposed.size() - 5),
         decomposed.left(decomposed.size() - 5), tooShort},
        {"a long password and another confirmation", QStringLiteral("abcdefghijklmnop"),
         QStringLiteral("abcdefghijklmnoq"), mismatch},
        {"a short password and another confirmation", QStringLiteral("abc"), QStringLiteral("abd"), tooShort},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the store and view so no state leaks between cases.
        ASSERT_NO_FATAL_FAILURE(SetUp());
        ASSERT_NO_FATAL_FAILURE(type(password(), c.password));
        ASSERT_NO_FATAL_FAILURE(type(confirmation(), c.confirmation));
        QTest::mouseClick(create(), Qt::LeftButton);

        if (c.warning) {
            EXPECT_EQ(warning()->text(), *c.warning);
            EXPECT_TRUE(warning()->isVisible());
            EXPECT_EQ(password()->text(), c.password);
            EXPECT_EQ(confirmation()->text(), c.confirmation);
            EXPECT_FALSE(store->isAuthenticating());
            // The state is still setup and no authentication runs, so a refused submission never
            // reached the store.
            EXPECT_EQ(store->state(), State::setup);
            continue;
        }
        EXPECT_FALSE(warning()->isVisible());
        EXPECT_TRUE(store->isAuthenticating());
        ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
        ASSERT_EQ(store->state(), State::unlocked);
        // The vault opens under the password exactly as typed.
        store->lock();
        store->unlock(c.password);
        ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
        EXPECT_EQ(store->state(), State::unlocked) << store->errorMessage().value_or(QString()).toStdString();
    }
}

TEST_F(SetupViewTest, ASubmissionThatPassesEmptiesBothFieldsShowsProgressAndKeepsTheOldWarning) {
    // The button stays disabled until the password field holds text; a confirmation alone does not
    // enable it.
    EXPECT_FALSE(create()->isEnabled());
    type(confirmation(), QStringLiteral("x"));
    EXPECT_FALSE(create()->isEnabled());
    type(password(), QStringLiteral("lang genug und richtig"));
    EXPECT_TRUE(create()->isEnabled());
    EXPECT_FALSE(progress()->isVisible());
    QTest::mouseClick(create(), Qt::LeftButton);
    EXPECT_EQ(warning()->text(), mismatch);

    confirmation()->clear();
    type(confirmation(), QStringLiteral("lang genug und richtig"));
    QTest::mouseClick(create(), Qt::LeftButton);
    // A passing submission empties both fields. The loop then checks that undo brings none of the
    // text back. The earlier mismatch warning stays visible, while progress shows and the button
    // is disabled.
    EXPECT_EQ(password()->text(), QString());
    EXPECT_EQ(confirmation()->text(), QString());
    // Nothing of the new master password is left to bring back.
    for (QLineEdit* field : {password(), confirmation()}) {
        EXPECT_EQ(testing::undoneText(field), QString());
        field->setEchoMode(QLineEdit::Password);
    }
    EXPECT_TRUE(warning()->isVisible());
    EXPECT_EQ(warning()->text(), mismatch);
    EXPECT_TRUE(progress()->isVisible());
    EXPECT_FALSE(create()->isEnabled());
    // Typing again does not enable the button while the vault is made.
    type(password(), QStringLiteral("noch etwas"));
    EXPECT_FALSE(create()->isEnabled());

    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_FALSE(progress()->isVisible());
    EXPECT_EQ(store->state(), State::unlocked);
}

TEST_F(SetupViewTest, ReturnInAFieldSubmitsNothing) {
    type(password(), QStringLiteral("lang genug und richtig"));
    type(confirmation(), QStringLiteral("lang genug und richtig"));
    // Return in either field starts nothing and leaves the text in place; only the button submits.
    QTest::keyClick(confirmation(), Qt::Key_Return);
    QTest::keyClick(password(), Qt::Key_Return);
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_EQ(password()->text(), QStringLiteral("lang genug und richtig"));
}

TEST_F(SetupViewTest, Screenshot) {
    view->resize(780, 560);
    // A four-character password triggers the too-short warning that the screenshot captures.
    type(password(), QStringLiteral("kurz"));
    type(confirmation(), QStringLiteral("kurz"));
    QTest::mouseClick(create(), Qt::LeftButton);
    ASSERT_TRUE(view->grab().save(screenshotPath(QStringLiteral("setup-warning.png"))));
}

} // namespace
} // namespace hortel
