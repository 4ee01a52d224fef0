#include "sheets/SecretValueField.h"

#include "store/VaultStore.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace hortel {

SecretValueField::SecretValueField(VaultStore& store, QWidget* parent) : QLineEdit(parent), store_(store) {
    setReadOnly(true);
    setFrame(false);
    setDragEnabled(false);
    setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
}

void SecretValueField::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SecretValueField::mouseReleaseEvent(QMouseEvent* event) {
    // The line edit's own release copies a finished selection into the desktop's selection buffer, where no
    // one would ever clear it. A read-only field without dragging needs nothing else from it.
    event->accept();
}

void SecretValueField::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QStringLiteral("Kopieren"), this, &SecretValueField::copySelection);
    copy->setEnabled(hasSelectedText());
    menu->addAction(QStringLiteral("Alles auswählen"), this, &QLineEdit::selectAll);
    menu->popup(event->globalPos());
    event->accept();
}

void SecretValueField::copySelection() {
    if (hasSelectedText())
        store_.copyToClipboard(selectedText());
}

} // namespace hortel
