#include "style/BrandingColors.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using Branding = VaultProductConfiguration::Branding;

struct Rgb {
    double red, green, blue;
};

// QColor keeps 16 bits per channel.
void expectColor(const QColor& color, Rgb expected) {
    constexpr double tolerance = 1.0 / 65535;
    EXPECT_NEAR(color.redF(), expected.red, tolerance);
    EXPECT_NEAR(color.greenF(), expected.green, tolerance);
    EXPECT_NEAR(color.blueF(), expected.blue, tolerance);
    EXPECT_EQ(color.alphaF(), 1.0);
}

// Another branding than the maker's, so its accent field is parsed.
Branding withAccent(const QString& accent) {
    Branding branding = Branding::morvane();
    branding.displayName = QStringLiteral("Andere");
    branding.accent = accent;
    return branding;
}

// The whole text is one unsigned 32-bit hex number (its top byte is no colour); anything else is black.
TEST(BrandingColors, HexParsing) {
    const Rgb sample{53 / 255.0, 106 / 255.0, 195 / 255.0};
    const Rgb black{0, 0, 0};
    const struct {
        const char* text;
        Rgb expected;
    } cases[] = {
        {"356AC3", sample}, {"356ac3", sample},   {"00356AC3", sample}, {"FF356AC3", sample}, {"", black},
        {"#356AC3", black}, {"0x356AC3", black},  {" 356AC3", black},   {"356AC3 ", black},   {"356AG3", black},
        {"356AC3Z", black}, {"100356AC3", black}, {"-356AC3", black},   {"+356AC3", black},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expectColor(accentColor(withAccent(QString::fromLatin1(c.text))), c.expected);
    }
}

TEST(BrandingColors, TheMakersBrandingHasFixedColours) {
    const Branding& maker = Branding::morvane();
    expectColor(accentColor(maker), {251 / 255.0, 119 / 255.0, 1 / 255.0});
    expectColor(lightColor(maker), {1.0, 0.63, 0.25});
    expectColor(darkColor(maker), {0.69, 0.32, 0.01});

    // Any other field changed: the hex fields count ("FFA140" and "B05203").
    Branding renamed = maker;
    renamed.displayName = QStringLiteral("Andere");
    expectColor(lightColor(renamed), {1.0, 161 / 255.0, 64 / 255.0});
    expectColor(darkColor(renamed), {176 / 255.0, 82 / 255.0, 3 / 255.0});
    Branding withLogo = maker;
    withLogo.logoAsset = QStringLiteral("logo");
    expectColor(lightColor(withLogo), {1.0, 161 / 255.0, 64 / 255.0});
}

} // namespace
} // namespace hortel
