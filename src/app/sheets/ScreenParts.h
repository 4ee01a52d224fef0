#pragma once

#include "style/Controls.h"
#include "style/TextStyle.h"

#include <QColor>
#include <QString>
#include <QStringView>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace hortel {

// Small building blocks the set-up, unlock and import screens share.

// A label that never reads its text as markup.
QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent);
// Multi-line text, centred, at most maxWidth wide.
QLabel* centredNote(const QString& text, TextStyle style, int maxWidth, QWidget* parent);

// The red of failures and warnings.
QColor failureColor();
// Draws the widget's text in a fixed colour.
void setTextColor(QWidget* widget, const QColor& colour);

// A secret input field (see makeSecretInput) with its label as placeholder and accessible name.
QLineEdit* secureField(const QString& label, QWidget* parent);
// A system symbol at a size and colour.
QLabel* symbolLabel(QStringView systemName, int pixelSize, const QColor& colour, QWidget* parent);
// An indeterminate progress indicator with its label beside it.
QWidget* busyLine(const QString& text, QWidget* parent);
// Adds the widget centred in the column, as wide as the column allows up to its maximum width: wrapped text
// then takes its full width instead of its narrow preferred one.
void addCentred(QBoxLayout* column, QWidget* widget);

} // namespace hortel
