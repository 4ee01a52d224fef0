/*
 * Derives label colours from the palette's window text by scaling its alpha, with tertiary and
 * quaternary at 0.3 and 0.18, and returns two fixed colours that ignore the palette.
 */
#include "views/ViewColors.h"

namespace hortel {

QColor primaryColor(const QPalette& palette, qreal opacity) {
    QColor colour = palette.color(QPalette::WindowText);
    // Multiplies the existing alpha, so opaque text at 0.3 ends with alpha 0.3, and already faint
    // text gets fainter still.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QColor secondaryColor(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

QColor tertiaryColor(const QPalette& palette) {
    return primaryColor(palette, 0.3);
}

QColor quaternaryColor(const QPalette& palette) {
    return primaryColor(palette, 0.18);
}

QColor standardOrange() {
    return QColor(255, 149, 0);
}

QColor standardIndigo() {
    return QColor(88, 86, 214);
}

} // namespace hortel
