#pragma once

#include <QFont>

namespace hortel {

// The text styles every view uses. Sizes are logical pixels, so text keeps its size relative to the layout on
// every screen.
// The one family every text uses. The install script brings its package, so text looks the same on every
// machine, screenshots included.
inline constexpr auto fontFamily = "DejaVu Sans";

enum class TextStyle { largeTitle, title2, title3, headline, body, callout, subheadline, caption };

QFont textFont(TextStyle style);
// The system font at a size in logical pixels and a weight.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// Makes the body style the font of every widget that sets none.
void applyApplicationFont();

} // namespace hortel
