#pragma once

#include <QString>

class QFont;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace hortel {

// The accent-filled button of a sheet's main action.
QPushButton* makeProminentButton(const QString& text, QWidget* parent);
// A button whose action removes something.
QPushButton* makeDestructiveButton(const QString& text, QWidget* parent);

// A label that shows its text verbatim, never as rich text.
QLabel* makePlainLabel(const QString& text, const QFont& font, QWidget* parent);
// Greys a label out like secondary text.
void useSecondaryColor(QLabel* label);

// Gives a scroll area the height its content needs, up to the limit, so that a sheet follows its content.
void fitScrollArea(QScrollArea* area, int maximumHeight);

} // namespace hortel
