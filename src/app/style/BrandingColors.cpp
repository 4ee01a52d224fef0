#include "style/BrandingColors.h"

#include "foundation/HexDigit.h"

#include <optional>

namespace hortel {

namespace {

// The whole text as an unsigned 32-bit hexadecimal number: digits and A-F in either case, nothing else.
std::optional<quint32> parseHex(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        const int digit = hexDigitValue(c.unicode());
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + quint64(digit);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return quint32(value);
}

// RRGGBB in the low 24 bits; anything that does not parse is black.
QColor color(const QString& hex) {
    const quint32 value = parseHex(hex).value_or(0);
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                            float(value & 0xFF) / 255.0f);
}

bool isMakerBranding(const VaultProductConfiguration::Branding& branding) {
    return branding == VaultProductConfiguration::Branding::morvane();
}

} // namespace

QColor accentColor(const VaultProductConfiguration::Branding& branding) {
    return isMakerBranding(branding) ? QColor::fromRgbF(251.0f / 255.0f, 119.0f / 255.0f, 1.0f / 255.0f)
                                     : color(branding.accent);
}

// The maker's light and dark colours are these fractions, not what its hex fields would give.
QColor lightColor(const VaultProductConfiguration::Branding& branding) {
    return isMakerBranding(branding) ? QColor::fromRgbF(1.0f, 0.63f, 0.25f) : color(branding.lightAccent);
}

QColor darkColor(const VaultProductConfiguration::Branding& branding) {
    return isMakerBranding(branding) ? QColor::fromRgbF(0.69f, 0.32f, 0.01f) : color(branding.darkAccent);
}

} // namespace hortel
