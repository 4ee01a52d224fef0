/*
 * Stateless helper functions for the set-up, unlock and import screens. They build labels, a
 * secret field, a symbol, a busy indicator and a centring row, and each new widget is created
 * under the parent the caller passes.
 */
#include "sheets/ScreenParts.h"

#include "sheets/SecretInput.h"
#include "style/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace hortel {

// Turns the text style into its font and delegates to the plainLabel that takes a font.
QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent) {
    return plainLabel(text, textFont(style), parent);
}

QLabel* centredNote(const QString& text, TextStyle style, int maxWidth, QWidget* parent) {
    QLabel* label = plainLabel(text, style, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setMaximumWidth(maxWidth);
    return label;
}

QColor failureColor() {
    return QColor(Qt::red);
}

// Both roles are set because labels paint with WindowText while input fields paint with Text.
void setTextColor(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
    widget->setForegroundRole(QPalette::WindowText);
}

QLineEdit* secureField(const QString& label, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    makeSecretInput(field);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    return field;
}

QLabel* symbolLabel(QStringView systemName, int pixelSize, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The object name is "symbol." followed by the system name, so each symbol label can be found
    // by name.
    label->setObjectName(QStringLiteral("symbol.") + systemName.toString());
    label->setFixedSize(pixelSize, pixelSize);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(symbolIcon(systemName, colour).pixmap(QSize(pixelSize, pixelSize)));
    return label;
}

void addCentred(QBoxLayout* column, QWidget* widget) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // A stretch of 100 for the widget against 1 on each side gives it nearly all spare width up to
    // its maximum width. What width remains splits evenly between the sides, which centres the
    // widget.
    row->addWidget(widget, 100);
    row->addStretch(1);
    column->addLayout(row);
}

QWidget* busyLine(const QString& text, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* indicator = new QProgressBar(line);
    // A range of 0 to 0 makes the bar indeterminate, so it shows busy motion instead of progress.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedWidth(60);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(indicator);
    layout->addWidget(plainLabel(text, TextStyle::body, line));
    return line;
}

} // namespace hortel
