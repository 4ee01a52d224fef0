#pragma once

#include <QPointer>
#include <QPrintDialog>

#include <functional>

class QPrinter;
class QWidget;

namespace hortel {

// The print panel as a print job sees it: opened as a sheet of a window without waiting for it.
class VaultPrintPanel {
public:
    virtual ~VaultPrintPanel() = default;

    // Shows the panel for the printer on the window; `done` reports once whether the user chose to print.
    virtual void open(QWidget* window, QPrinter& printer, std::function<void(bool print)> done) = 0;
    // Closes the panel; `done` then reports that nothing is to be printed, unless it has reported already.
    virtual void close() = 0;
};

// Qt's print dialog, window-modal.
class SystemVaultPrintPanel final : public VaultPrintPanel {
public:
    ~SystemVaultPrintPanel() override;
    void open(QWidget* window, QPrinter& printer, std::function<void(bool print)> done) override;
    void close() override;

private:
    QPointer<QPrintDialog> dialog_;
};

} // namespace hortel
