#include "sheets/SecretInput.h"

#include <QLineEdit>

namespace hortel {

void makeSecretInput(QLineEdit* field) {
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    // A line edit keeps every removed text for undo, also behind the mask, and has no switch to stop it; setting
    // the text drops that history. The same text set again signals no change.
    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
        const int cursor = field->cursorPosition();
        field->setText(text);
        field->setCursorPosition(cursor);
    });
}

} // namespace hortel
