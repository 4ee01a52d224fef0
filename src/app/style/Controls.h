#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <optional>

class QFont;
class QLabel;
class QPushButton;
class QWidget;

namespace hortel {

// A label that shows its text verbatim, never as rich text.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent);

// Draws the widget's text in the dimmed secondary colour of its palette, which it follows between light and
// dark. Returns the widget.
template <typename Widget> Widget* useSecondaryColor(Widget* widget) {
    widget->setForegroundRole(QPalette::PlaceholderText);
    return widget;
}

// The filled button of a screen's or sheet's main action: in the given accent colour, else the palette's.
QPushButton* prominentButton(const QString& text, QWidget* parent, std::optional<QColor> accent = std::nullopt);

} // namespace hortel
