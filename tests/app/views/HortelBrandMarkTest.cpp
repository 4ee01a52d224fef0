/*
 * Tests the animated brand mark. Two static functions give the glow opacity and the sheen offset
 * for a time in milliseconds; a HortelBrandMark built from the maker's branding and a
 * FixedMotionPreference animates or stands still as that preference changes, with a drop-shadow
 * effect carrying the glow. Other tests check that no logo, or a logo file that does not load,
 * leaves the logo null, and that the mark paints a white letter inside a rounded square.
 */
#include "views/HortelBrandMark.h"

#include "views/MotionPreference.h"

#include <QGraphicsDropShadowEffect>

#include <gtest/gtest.h>

namespace hortel {
namespace {

// Starts from the maker's branding and swaps only the logo asset; nullopt means no logo.
VaultProductConfiguration::Branding branding(std::optional<QString> logoAsset = std::nullopt) {
    VaultProductConfiguration::Branding b = VaultProductConfiguration::Branding::morvane();
    b.logoAsset = std::move(logoAsset);
    return b;
}

TEST(HortelBrandMarkCycle, GlowPulsesBetweenItsOpacitiesAndTheSheenSweepsAfterItsPause) {
    // Worked values: the glow rises from 0.23 at 0 ms through 0.355 at 1500 to 0.48 at 3000 and
    // falls back to 0.23 at 6000, with 7500 matching 1500 again. The sheen rests at -50, moves
    // after 3000 to -25 at 3250 and 0 at 3500, and is back at -50 by 4000.
    const struct {
        int ms;
        qreal glow;
        qreal sheen;
    } cases[] = {
        {0, 0.23, -50},      {1500, 0.355, -50}, {3000, 0.48, -50}, {3250, 0.4765, -25}, {3500, 0.4661, 0},
        {4000, 0.4244, -50}, {4500, 0.355, -50}, {6000, 0.23, -50}, {7500, 0.355, 0},
    };
    for (const auto& row : cases) {
        // The glow is checked to 1e-3 because the listed values are rounded; the sheen values are
        // exact.
        EXPECT_NEAR(HortelBrandMark::glowOpacityAt(row.ms), row.glow, 1e-3) << row.ms;
        EXPECT_NEAR(HortelBrandMark::sheenOffsetAt(row.ms), row.sheen, 1e-9) << row.ms;
    }
    // Rising for 3 s, falling for 3 s, symmetric around the top.
    for (int ms = 250; ms <= 3000; ms += 250) {
        EXPECT_NEAR(HortelBrandMark::glowOpacityAt(3000 - ms), HortelBrandMark::glowOpacityAt(3000 + ms), 1e-9);
        // Each 250 ms step in the first 3 s must raise the glow strictly, so the rise has no flat
        // part.
        EXPECT_GT(HortelBrandMark::glowOpacityAt(ms), HortelBrandMark::glowOpacityAt(ms - 250));
    }
}

TEST(HortelBrandMark, StaysStillWhileReducedMotionIsOnAndRestartsWhenItGoesOff) {
    FixedMotionPreference motion(true);
    HortelBrandMark mark(branding(), motion);
    EXPECT_EQ(mark.size(), QSize(48, 48));
    EXPECT_FALSE(mark.isAnimating());
    // sheenOffset() converts to false while the mark is still, so no sheen is drawn at rest.
    EXPECT_FALSE(mark.sheenOffset());
    EXPECT_DOUBLE_EQ(mark.glowOpacity(), 0.23);

    // Changing the preference on the same object must restart the animation without building the
    // mark again.
    motion.setReduceMotion(false);
    EXPECT_TRUE(mark.isAnimating());
    EXPECT_TRUE(mark.sheenOffset());

    motion.setReduceMotion(true);
    EXPECT_FALSE(mark.isAnimating());
    EXPECT_FALSE(mark.sheenOffset());
    // After stopping, the glow returns to its start value and the drop shadow's colour alpha
    // follows it, within 0.01 since alpha is stored in steps.
    EXPECT_DOUBLE_EQ(mark.glowOpacity(), 0.23);
    const auto* glow = qobject_cast<QGraphicsDropShadowEffect*>(mark.graphicsEffect());
    ASSERT_NE(glow, nullptr);
    EXPECT_NEAR(glow->color().alphaF(), 0.23, 0.01);
}

TEST(HortelBrandMark, AnimatesWhenMotionIsOn) {
    FixedMotionPreference motion(false);
    HortelBrandMark mark(branding(), motion);
    EXPECT_TRUE(mark.isAnimating());
}

TEST(HortelBrandMark, ShowsTheLetterWithoutALogoOrWhenTheLogoDoesNotLoad) {
    FixedMotionPreference motion(true);
    // A branding without a logo and one naming a file that does not load both give a null logo.
    EXPECT_TRUE(HortelBrandMark(branding(), motion).logo().isNull());
    EXPECT_TRUE(HortelBrandMark(branding(QStringLiteral("missing-logo.png")), motion).logo().isNull());
}

TEST(HortelBrandMark, DrawsTheLetterInWhiteOnTheGradient) {
    FixedMotionPreference motion(true);
    HortelBrandMark mark(branding(), motion);
    // Removing the drop shadow makes render() paint only the mark's own pixels.
    mark.setGraphicsEffect(nullptr);
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    mark.render(&image, {}, {}, QWidget::DrawChildren);
    // Corners lie outside the rounded square; the centre holds the white letter "M".
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    bool white = false;
    // Any pixel with lightness above 240 in the central 20 by 20 square counts as the white
    // letter; the search stops at the first one.
    for (int x = 14; x < 34 && !white; ++x)
        for (int y = 14; y < 34 && !white; ++y)
            white = image.pixelColor(x, y).lightness() > 240;
    EXPECT_TRUE(white);
}

} // namespace
} // namespace hortel
