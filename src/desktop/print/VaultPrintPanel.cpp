/*
 * Shows Qt's print dialog window-modal over a window and reports once whether the user accepted.
 * At most one dialog is held; close and destruction reject and delete it.
 */
#include "print/VaultPrintPanel.h"

namespace hortel {

SystemVaultPrintPanel::~SystemVaultPrintPanel() {
    close();
}

void SystemVaultPrintPanel::open(QWidget* window, QPrinter& printer, std::function<void(bool print)> done) {
    // Any earlier dialog is closed first.
    close();
    auto* dialog = new QPrintDialog(&printer, window);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // With the dialog as context, the callback goes away with the dialog.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [done = std::move(done)](int result) { done(result == QDialog::Accepted); });
    dialog_ = dialog;
    dialog->open();
}

void SystemVaultPrintPanel::close() {
    if (QPointer<QPrintDialog> dialog = std::exchange(dialog_, nullptr)) {
        // Rejecting emits finished, so done hears false.
        dialog->reject();
        dialog->deleteLater();
    }
}

} // namespace hortel
