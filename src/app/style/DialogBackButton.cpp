#include "style/DialogBackButton.h"

#include "style/SymbolIcon.h"
#include "style/TextStyle.h"

#include <QShortcut>

namespace hortel {

DialogBackButton::DialogBackButton(std::function<void()> action, QWidget* parent)
    : QPushButton(QStringLiteral("Zurück"), parent), action_(std::move(action)) {
    const QFont font = systemFont(16, QFont::Medium);
    setFont(font);
    setIcon(symbolIcon(u"chevron.left"));
    setIconSize(QSize(font.pixelSize(), font.pixelSize()));
    // Return belongs to the sheet's primary button, never to "Zurück".
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { action_(); });
    // Escape runs the action at once; a dialog's own Escape handling would reject it instead.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { action_(); });
    escape->setContext(Qt::WindowShortcut);
}

} // namespace hortel
