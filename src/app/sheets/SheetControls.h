#pragma once

#include "style/Controls.h"

#include <QString>

class QFont;
class QPushButton;
class QScrollArea;
class QWidget;

namespace hortel {

// A button whose action removes something.
QPushButton* makeDestructiveButton(const QString& text, QWidget* parent);

// Gives a scroll area the height its content needs, up to the limit, so that a sheet follows its content.
void fitScrollArea(QScrollArea* area, int maximumHeight);

} // namespace hortel
