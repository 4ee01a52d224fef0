/*
 * Renders the demo's pause screen and the vault status footer with its details popover, once in
 * each appearance. It checks that each picture has something drawn on it and saves it as a PNG
 * named after the picture and the appearance. The bool test parameter selects dark. SetUp swaps
 * the application palette before the test body builds its widgets, and TearDown puts the saved
 * palette back so later tests see the original.
 */
#include "shell/DiduvOvavRoot.h"
#include "shell/VaultStatusFooter.h"

#include "app/shell/DemoSessionFixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace hortel {
namespace {

// Pictures of the demo's pause screen and of the status footer with its details, in both appearances, for a
// person to look at under the build folder's screenshots/.
struct Appearance {
    const char* name;
    QPalette palette;
};

QPalette darkPalette() {
    const struct {
        QPalette::ColorRole role;
        QColor active;
        QColor disabled;
    } colours[] = {
        {QPalette::Window, QColor(0x2b, 0x2b, 0x2e), QColor(0x2b, 0x2b, 0x2e)},
        {QPalette::WindowText, QColor(0xee, 0xee, 0xf0), QColor(0x80, 0x80, 0x84)},
        {QPalette::Base, QColor(0x1e, 0x1e, 0x20), QColor(0x2b, 0x2b, 0x2e)},
        {QPalette::AlternateBase, QColor(0x32, 0x32, 0x36), QColor(0x32, 0x32, 0x36)},
        {QPalette::Text, QColor(0xee, 0xee, 0xf0), QColor(0x80, 0x80, 0x84)},
        {QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa6), QColor(0x70, 0x70, 0x74)},
        {QPalette::Button, QColor(0x3a, 0x3a, 0x3e), QColor(0x33, 0x33, 0x36)},
        {QPalette::ButtonText, QColor(0xee, 0xee, 0xf0), QColor(0x80, 0x80, 0x84)},
        {QPalette::Highlight, QColor(0x35, 0x6a, 0xc3), QColor(0x50, 0x50, 0x54)},
        {QPalette::HighlightedText, Qt::white, QColor(0xa0, 0xa0, 0xa6)},
        {QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3e), QColor(0x3a, 0x3a, 0x3e)},
        {QPalette::ToolTipText, QColor(0xee, 0xee, 0xf0), QColor(0xee, 0xee, 0xf0)},
        {QPalette::Light, QColor(0x50, 0x50, 0x54), QColor(0x50, 0x50, 0x54)},
        {QPalette::Midlight, QColor(0x44, 0x44, 0x48), QColor(0x44, 0x44, 0x48)},
        {QPalette::Mid, QColor(0x30, 0x30, 0x33), QColor(0x30, 0x30, 0x33)},
        {QPalette::Dark, QColor(0x1a, 0x1a, 0x1c), QColor(0x1a, 0x1a, 0x1c)},
        {QPalette::Shadow, Qt::black, Qt::black},
    };
    // Inactive gets the active colours too, so a window that has lost focus is pictured the same.
    // Only Disabled uses the second colour.
    QPalette palette;
    for (const auto& c : colours) {
        palette.setColor(QPalette::Active, c.role, c.active);
        palette.setColor(QPalette::Inactive, c.role, c.active);
        palette.setColor(QPalette::Disabled, c.role, c.disabled);
    }
    return palette;
}

class ShellScreenshotTest : public DemoSessionFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // Saved first so TearDown can restore it. In the light run the palette is left as it is.
        original = QApplication::palette();
        if (dark())
            QApplication::setPalette(darkPalette());
        ASSERT_TRUE(QDir().mkpath(folder()));
    }
    void TearDown() override { QApplication::setPalette(original); }

    bool dark() const { return GetParam(); }
    static QString folder() { return QStringLiteral(HORTEL_SCREENSHOT_DIR); }
    // For example, "pause-screen" in the dark run gives <folder>/pause-screen-dark.png.
    QString file(const char* what) const {
        return folder() + QStringLiteral("/%1-%2.png").arg(QLatin1String(what), dark() ? "dark" : "light");
    }
    // The picture is not one flat colour: something was drawn on it.
    static bool hasContent(const QImage& image) {
        // Compares every third pixel in both directions with the top-left one. A 780 by 520 grab
        // is sampled at 260 by 174 points, so any drawn shape at least three pixels wide and tall
        // hits a sampled point.
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                if (image.pixel(x, y) != first)
                    return true;
        return false;
    }

    QPalette original;
};

TEST_P(ShellScreenshotTest, PauseScreen) {
    DiduvOvavRoot root(makeSession());
    root.resize(780, 520);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    const auto* symbol = root.findChild<QLabel*>(QStringLiteral("demo.pauseSymbol"));
    ASSERT_NE(symbol, nullptr);
    // A null pixmap would mean the pause symbol has no image, which the flat-colour check could
    // miss if the rest of the screen is drawn.
    EXPECT_FALSE(symbol->pixmap().isNull());
    const QImage image = root.grab().toImage();
    EXPECT_TRUE(hasContent(image));
    EXPECT_TRUE(image.save(file("pause-screen")));
}

// The footer at the bottom of a window of the minimum size, with its details popover opened above it.
TEST_P(ShellScreenshotTest, FooterWithDetails) {
    QWidget window;
    window.resize(780, 520);
    auto* footer = new VaultStatusFooter(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(footer);
    // The fields are sync, cloud, backup and error: no cloud line and a non-empty error, so the
    // picture includes the error row and the warning state.
    footer->setTexts({QStringLiteral("Demo mit Beispieldaten."), std::nullopt,
                      QStringLiteral("Änderungen werden beim Beenden verworfen."),
                      QStringLiteral("Der Tresor konnte nicht gespeichert werden.")});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    footer->showDetails();
    VaultStatusDetails* details = footer->details();
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(details));

    // window.grab() covers only the window, not the popover, which is a window of its own. The
    // popover's grab is therefore painted onto the image at its on-screen position, translated
    // into window coordinates. The block ends the painter before the image is checked and saved.
    QImage image = window.grab().toImage();
    {
        QPainter painter(&image);
        painter.drawPixmap(window.mapFromGlobal(details->mapToGlobal(QPoint(0, 0))), details->grab());
    }
    EXPECT_TRUE(hasContent(image));
    EXPECT_TRUE(image.save(file("status-footer")));
    details->close();
}

// Bool() runs false then true, giving the test names the suffixes Light and Dark.
INSTANTIATE_TEST_SUITE_P(Appearances, ShellScreenshotTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace hortel
