#pragma once

#include <QIcon>
#include <QString>
#include <QStringView>

#include <functional>

class QFont;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace hortel {

// The symbol of a system image name; empty until the icon set is in the application.
QIcon sheetSymbol(QStringView systemName);

// The sheets' back button "Zurück": Escape presses it too. It closes nothing itself.
QPushButton* makeBackButton(const std::function<void()>& action, QWidget* parent);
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
