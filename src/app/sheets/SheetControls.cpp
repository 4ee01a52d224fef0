#include "sheets/SheetControls.h"

#include "style/TextStyle.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>

namespace hortel {

QPushButton* makeProminentButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 5px; padding: 5px 14px; }"
        "QPushButton:disabled { background-color: palette(midlight); color: palette(mid); }"));
    return button;
}

QPushButton* makeDestructiveButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(0xFF, 0x3B, 0x30));
    button->setPalette(palette);
    return button;
}

QLabel* makePlainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void useSecondaryColor(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

void fitScrollArea(QScrollArea* area, int maximumHeight) {
    const QWidget* content = area->widget();
    const int needed = content ? content->sizeHint().height() + 2 * area->frameWidth() : 0;
    area->setMinimumHeight(qMax(0, qMin(needed, maximumHeight)));
}

} // namespace hortel
