#include "store/VaultStore.h"

namespace hortel {

void VaultStore::copyToClipboard(const QString& value) {
    if (!requireUnlocked() || value.isEmpty() || !clipboard_)
        return;
    clipboard_->write(value);
    copiedChangeCount_ = clipboard_->changeCount();
    copiedText_ = value;
    const std::uint64_t copy = ++copyNumber_;
    // The scheduler drops the call when the store is gone.
    scheduler_->after(clipboardClearSeconds, this, [this, copy] { clearCopiedClipboard(copy); });
}

void VaultStore::clearCopiedClipboard(std::optional<std::uint64_t> expectedCopy) {
    if (!copiedChangeCount_)
        return;
    // A later copy is outstanding; its own call clears it.
    if (expectedCopy && *expectedCopy != copyNumber_)
        return;
    // Only while nobody has copied since and the clipboard still holds exactly our value.
    if (clipboard_ && clipboard_->changeCount() == *copiedChangeCount_ && copiedText_ &&
        clipboard_->holds(*copiedText_))
        clipboard_->clear();
    copiedChangeCount_.reset();
    copiedText_.reset();
}

} // namespace hortel
