/*
 * Records clipboard traffic in memory: write logs the text and marks it secret, clear counts and
 * empties, and only simulateForeignCopy raises the change count.
 */
#include "support/RecordingClipboard.h"

namespace hortel {

void RecordingClipboard::write(const QString& text) {
    writes_.append(text);
    content_ = text;
    markedSecret_ = true;
}

void RecordingClipboard::clear() {
    ++clears_;
    content_.reset();
    markedSecret_ = false;
}

void RecordingClipboard::simulateForeignCopy(std::optional<QString> text) {
    content_ = std::move(text);
    markedSecret_ = false;
    ++changeCount_;
}

} // namespace hortel
