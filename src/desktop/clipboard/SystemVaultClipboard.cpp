/*
 * Wraps Qt's application clipboard. write puts the text plus the secret hint format, clear puts
 * empty data, and holds compares the current text. put records its data in put_ before handing it
 * over. changed, wired to dataChanged in the constructor, then skips notices while the clipboard
 * still holds that data and counts all others.
 */
#include "clipboard/SystemVaultClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace hortel {

namespace {

QClipboard* systemClipboard() {
    // QGuiApplication::clipboard needs a GUI application, so a core-only application or none gives
    // null here.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

SystemVaultClipboard::SystemVaultClipboard() {
    if (QClipboard* clipboard = systemClipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &SystemVaultClipboard::changed);
}

void SystemVaultClipboard::write(const QString& text) {
    auto* content = new QMimeData;
    content->setText(text);
    content->setData(secretHintFormat(), QByteArrayLiteral("secret"));
    put(content);
}

void SystemVaultClipboard::clear() {
    put(new QMimeData);
}

bool SystemVaultClipboard::holds(const QString& text) const {
    const QClipboard* clipboard = systemClipboard();
    const QMimeData* content = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    return content && content->hasText() && content->text() == text;
}

void SystemVaultClipboard::put(QMimeData* content) {
    QClipboard* clipboard = systemClipboard();
    if (!clipboard) {
        // With no clipboard to take ownership, the data is deleted here.
        delete content;
        return;
    }
    // Known before the clipboard announces it, which some platforms do within this call.
    put_ = content;
    clipboard->setMimeData(content, QClipboard::Clipboard);
}

void SystemVaultClipboard::changed() {
    const QClipboard* clipboard = systemClipboard();
    // put_ becomes null once the clipboard deletes the replaced data, so every later notice counts
    // as foreign.
    if (put_ && clipboard && clipboard->mimeData(QClipboard::Clipboard) == put_.data())
        return;
    ++foreignChanges_;
}

} // namespace hortel
