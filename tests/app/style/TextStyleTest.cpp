#include "style/TextStyle.h"

#include <QApplication>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace hortel {
namespace {

// Sizes are pixels, never points: a point size would grow with the screen's DPI while the layout does not.
TEST(TextStyle, EveryStyleIsSetInPixels) {
    const struct {
        TextStyle style;
        int pixelSize;
        QFont::Weight weight;
    } cases[] = {
        {TextStyle::largeTitle, 26, QFont::Normal},  {TextStyle::title2, 17, QFont::Normal},
        {TextStyle::title3, 15, QFont::Normal},      {TextStyle::headline, 13, QFont::Bold},
        {TextStyle::body, 13, QFont::Normal},        {TextStyle::callout, 12, QFont::Normal},
        {TextStyle::subheadline, 11, QFont::Normal}, {TextStyle::caption, 10, QFont::Normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.style));
        const QFont f = textFont(c.style);
        EXPECT_EQ(f.pixelSize(), c.pixelSize);
        EXPECT_EQ(f.pointSize(), -1);
        EXPECT_EQ(f.weight(), c.weight);
    }
}

// The family is really there: a missing font package would let the platform substitute another one.
TEST(TextStyle, TextIsDrawnInTheInstalledFamily) {
    for (const QFont& font : {textFont(TextStyle::body), systemFont(16, QFont::Medium), QApplication::font()}) {
        SCOPED_TRACE(font.toString().toStdString());
        EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(fontFamily));
    }
}

} // namespace
} // namespace hortel
