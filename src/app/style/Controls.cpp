/*
 * Two widget factories: a label that never reads its text as markup, and a filled main-action
 * button whose colours come from a style sheet.
 */
#include "style/Controls.h"

#include <QLabel>
#include <QPushButton>

namespace hortel {

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so characters such as "<b>" in the text show as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QPushButton* prominentButton(const QString& text, QWidget* parent, std::optional<QColor> accent) {
    auto* button = new QPushButton(text, parent);
    // Not auto-default, so focusing this button does not make it take Return.
    button->setAutoDefault(false);
    // With an accent: its #RRGGBB name (alpha dropped) and white text; without one: the palette's
    // highlight pair. Disabled buttons use midlight and mid in either case.
    const QString fill = accent ? accent->name() : QStringLiteral("palette(highlight)");
    const QString ink = accent ? QStringLiteral("white") : QStringLiteral("palette(highlighted-text)");
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                                         " border-radius: 5px; padding: 5px 14px; }"
                                         "QPushButton:disabled { background-color: palette(midlight);"
                                         " color: palette(mid); }")
                              .arg(fill, ink));
    return button;
}

} // namespace hortel
