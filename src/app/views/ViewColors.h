#pragma once

#include <QColor>
#include <QPalette>

namespace hortel {

// The hierarchical label colours of the current palette: text at decreasing strength.
QColor primaryColor(const QPalette& palette, qreal opacity = 1);
QColor secondaryColor(const QPalette& palette);
QColor tertiaryColor(const QPalette& palette);
QColor quaternaryColor(const QPalette& palette);

// The fixed system colours the views use, whatever the palette.
QColor standardOrange();
QColor standardIndigo();

} // namespace hortel
