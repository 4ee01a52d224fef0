/*
 * Checks that an InputActivitySource started on a shown line edit reports input only for user key
 * presses, mouse presses, double clicks and moves, not for releases or for key events the program
 * sends itself, and that every event still reaches the widget.
 */
#include "session/InputActivitySource.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace hortel::testing {
namespace {

class InputActivitySourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        field.show();
        // Waits until the window is exposed, because QTest input goes to a real window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
        // Every report must be an input notice; inputs counts them per case.
        source.start([this](VaultSessionEvent event) {
            EXPECT_EQ(event, VaultSessionEvent::input);
            ++inputs;
        });
    }

    QLineEdit field;
    InputActivitySource source;
    int inputs = 0;
};

TEST_F(InputActivitySourceTest, UserInputCountsAndTheApplicationStillGetsIt) {
    const QPoint middle = field.rect().center();
    const struct {
        const char* name;
        std::function<void(QLineEdit&)> act;
        bool counts;
    } cases[] = {
        {"key press", [](QLineEdit& f) { QTest::keyPress(&f, Qt::Key_A); }, true},
        {"key release", [](QLineEdit& f) { QTest::keyRelease(&f, Qt::Key_A); }, false},
        {"the program's own key event",
         [](QLineEdit& f) {
             // Sent straight to the widget, this event is not counted, yet the field still inserts
             // its b. With the a from the key press case, that makes the field read "ab".
             QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
             QCoreApplication::sendEvent(&f, &press);
         },
         false},
        {"mouse press", [&](QLineEdit& f) { QTest::mousePress(&f, Qt::LeftButton, {}, middle); }, true},
        {"mouse release", [&](QLineEdit& f) { QTest::mouseRelease(&f, Qt::LeftButton, {}, middle); }, false},
        {"double click", [&](QLineEdit& f) { QTest::mouseDClick(&f, Qt::LeftButton, {}, middle); }, true},
        {"mouse move", [&](QLineEdit& f) { QTest::mouseMove(&f, middle + QPoint(3, 0)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inputs = 0;
        c.act(field);
        EXPECT_EQ(inputs > 0, c.counts);
    }
    // Nothing was swallowed: the typed letters reached the field.
    EXPECT_EQ(field.text(), QStringLiteral("ab"));
}

TEST_F(InputActivitySourceTest, StoppedItCountsNothing) {
    // A second stop is tolerated. Afterwards the click is neither counted nor swallowed, so the
    // field still shows "a".
    source.stop();
    source.stop();
    QTest::keyClick(&field, Qt::Key_A);
    QTest::mouseClick(&field, Qt::LeftButton);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(field.text(), QStringLiteral("a"));
}

} // namespace
} // namespace hortel::testing
