#include "style/VaultWatermark.h"

#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace hortel {
namespace {

TEST(VaultWatermark, SymbolSizeFollowsTheSpace) {
    const struct {
        QSizeF space;
        qreal size;
    } cases[] = {
        {{1000, 800}, 480}, {{600, 800}, 330}, {{1000, 400}, 320},  {{0, 800}, 0},
        {{1000, 0}, 0},     {{-5, 800}, 0},    {{4000, 4000}, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.space.width()).arg(c.space.height()).toStdString());
        EXPECT_DOUBLE_EQ(VaultWatermark::symbolSize(c.space), c.size);
    }
}

QPalette palette(QColor window, QColor text) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// The strongest alpha the watermark paints, and whether it stays in the lower right quarter.
struct Painted {
    int maxAlpha = 0;
    bool outsideLowerRight = false;
};

Painted paint(VaultWatermark& watermark) {
    QImage image(watermark.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    watermark.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    Painted painted;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            painted.maxAlpha = std::max(painted.maxAlpha, alpha);
            if (alpha > 0 && (x < image.width() / 4 || y < image.height() / 4))
                painted.outsideLowerRight = true;
        }
    return painted;
}

// The key is faint in both appearances and a switch changes its strength at once.
TEST(VaultWatermark, PaintsFaintlyInTheLowerRightAndFollowsTheAppearance) {
    VaultWatermark watermark;
    watermark.resize(1000, 800);
    watermark.setPalette(palette(Qt::white, Qt::black));
    const Painted light = paint(watermark);
    watermark.setPalette(palette(QColor(30, 30, 30), Qt::white));
    const Painted dark = paint(watermark);
    EXPECT_FALSE(light.outsideLowerRight);
    EXPECT_NEAR(light.maxAlpha, qRound(0.055 * 255), 1);
    EXPECT_NEAR(dark.maxAlpha, qRound(0.075 * 255), 1);
}

// A pane of zero width or height draws nothing and does not fail; one smaller than the paddings draws only
// outside itself, so nothing shows.
TEST(VaultWatermark, AnEmptyOrTinySpaceShowsNothing) {
    for (const QSize size : {QSize(0, 800), QSize(1000, 0)}) {
        VaultWatermark watermark;
        watermark.resize(size);
        watermark.show();
        watermark.repaint();
    }
    VaultWatermark watermark;
    watermark.resize(30, 20);
    EXPECT_EQ(paint(watermark).maxAlpha, 0);
}

// Laid over a control, the watermark lets the click through and never takes focus.
TEST(VaultWatermark, ClicksPassThroughToTheControlsItCovers) {
    QWidget pane;
    pane.resize(600, 400);
    auto* button = new QPushButton(QStringLiteral("Eintrag"), &pane);
    button->setGeometry(400, 250, 150, 100);
    auto* watermark = new VaultWatermark(&pane);
    watermark->setGeometry(pane.rect());
    watermark->raise();
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QSignalSpy clicked(button, &QPushButton::clicked);
    // Through the window, so the application picks the widget under the pointer as it does for a person.
    QTest::mouseClick(pane.windowHandle(), Qt::LeftButton, {}, QPoint(470, 300));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(watermark->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(watermark->accessibleName().isEmpty());
}

} // namespace
} // namespace hortel
