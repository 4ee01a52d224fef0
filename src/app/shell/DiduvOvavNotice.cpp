/*
 * Builds the demo banner as a padded, word-wrapped plain-text label in the callout font on a
 * filled window-coloured background. Its accessible name repeats the text, so assistive tools read
 * the warning itself.
 */
#include "shell/DiduvOvavNotice.h"

#include "shell/DiduvOvavSession.h"
#include "style/TextStyle.h"

namespace hortel {

DiduvOvavNotice::DiduvOvavNotice(QWidget* parent) : QLabel(DiduvOvavSession::banner(), parent) {
    setObjectName(QStringLiteral("demo.safety-notice"));
    setAccessibleName(text());
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(textFont(TextStyle::callout));
    setMinimumWidth(300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    setContentsMargins(12, 12, 12, 12);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
}

} // namespace hortel
