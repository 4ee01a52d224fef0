/*
 * Two helpers for sheets: one makes a button with red text that is never the automatic default,
 * the other sizes a scroll area to its content within a limit.
 */
#include "sheets/SheetControls.h"

#include "style/TextStyle.h"

#include <QPalette>
#include <QPushButton>
#include <QScrollArea>

namespace hortel {

QPushButton* makeDestructiveButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Without auto-default, pressing Return in a dialog does not trigger the removal.
    button->setAutoDefault(false);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(0xFF, 0x3B, 0x30));
    button->setPalette(palette);
    return button;
}

void fitScrollArea(QScrollArea* area, int maximumHeight) {
    const QWidget* content = area->widget();
    // For example, content hinting 300 pixels inside a 1-pixel frame needs 302; with a limit of
    // 200 the minimum becomes 200. With no content it is 0.
    const int needed = content ? content->sizeHint().height() + 2 * area->frameWidth() : 0;
    area->setMinimumHeight(qMax(0, qMin(needed, maximumHeight)));
}

} // namespace hortel
