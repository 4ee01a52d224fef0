/*
 * Keeps at most one open dialog per sheet kind in open_, as QPointers keyed by the enum value.
 * present builds the dialog through the builder, opens it window-modal and lets it delete itself
 * on close; its finished signal removes the entry and emits dismissed. reopen and the destructor
 * disconnect a dialog first, so it closes without a report.
 */
#include "window/WindowSheetHost.h"

namespace hortel {

WindowSheetHost::WindowSheetHost(QWidget& window, Builder builder)
    : QObject(&window), window_(window), builder_(std::move(builder)) {}

WindowSheetHost::~WindowSheetHost() {
    // The window goes: its sheets go with it without reporting to a window that no longer exists.
    for (const QPointer<QDialog>& dialog : std::as_const(open_))
        if (dialog) {
            dialog->disconnect(this);
            delete dialog.data();
        }
}

QDialog* WindowSheetHost::sheet_(WindowSheet sheet) const {
    // A missing entry and a dialog already deleted both give null, as QPointer clears itself on
    // deletion.
    return open_.value(int(sheet)).data();
}

bool WindowSheetHost::present(WindowSheet sheet) {
    if (isPresented(sheet))
        return true;
    QDialog* dialog = builder_(sheet, &window_);
    if (!dialog)
        return false;
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself after closing, and the QPointer in open_ then turns null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    open_.insert(int(sheet), dialog);
    connect(dialog, &QDialog::finished, this, [this, sheet, dialog] {
        // A dialog that reopen has replaced no longer owns the entry, so it neither removes the
        // new one nor reports.
        if (open_.value(int(sheet)) != dialog)
            return;
        open_.remove(int(sheet));
        emit dismissed(sheet);
    });
    // open() returns at once; the result arrives later through finished.
    dialog->open();
    return true;
}

bool WindowSheetHost::reopen(WindowSheet sheet) {
    // take removes the entry first, and disconnecting stops the lambda, so rejecting the old
    // dialog reports no dismissal.
    if (const QPointer<QDialog> previous = open_.take(int(sheet))) {
        previous->disconnect(this);
        previous->reject();
    }
    return present(sheet);
}

void WindowSheetHost::dismiss(WindowSheet sheet) {
    if (QDialog* dialog = sheet_(sheet))
        dialog->reject();
}

} // namespace hortel
