#include "style/Controls.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace hortel {
namespace {

// Secondary text takes the dimmed colour of whatever palette reaches it, so it follows a switch between light
// and dark without being built again.
TEST(Controls, SecondaryTextFollowsThePalette) {
    QWidget screen;
    QLabel* label = useSecondaryColor(plainLabel(QStringLiteral("Startseite"), screen.font(), &screen));
    const auto drawn = [&] { return label->palette().color(label->foregroundRole()); };

    QPalette light = screen.palette();
    light.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));
    light.setColor(QPalette::PlaceholderText, QColor(0x88, 0x88, 0x8c));
    screen.setPalette(light);
    EXPECT_EQ(drawn(), QColor(0x88, 0x88, 0x8c));

    QPalette dark = light;
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xf0));
    dark.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa6));
    screen.setPalette(dark);
    EXPECT_EQ(drawn(), QColor(0xa0, 0xa0, 0xa6));
}

} // namespace
} // namespace hortel
