#pragma once

#include <QString>

namespace hortel {

// The clipboard as the store sees it.
class VaultClipboard {
public:
    virtual ~VaultClipboard() = default;

    // Moves whenever someone else changes the clipboard. This object's own write() and clear() do not move
    // it: the desktop's notice of them may arrive late and must not look like a foreign copy.
    virtual int changeCount() const = 0;
    // Replaces the content with text as plain text, marked with "x-kde-passwordManagerHint" = "secret" so
    // clipboard managers do not keep it.
    virtual void write(const QString& text) = 0;
    // Empties the clipboard.
    virtual void clear() = 0;
    // Whether the clipboard holds exactly text, so a copy is cleared only while it is still ours.
    virtual bool holds(const QString& text) const = 0;
};

} // namespace hortel
