#pragma once

#include "config/VaultProductConfiguration.h"
#include "desktop/VaultPrintJob.h"
#include "model/VaultPayload.h"
#include "print/VaultPrintGeometry.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace hortel {

class VaultPrintPanel;
class VaultPrintView;

// Prints the whole vault: a small titled sheet on the window with the print panel over it, then the pages the
// user chose. Bound to the session that started it: when the session ends, the layout fails or the panel closes,
// it closes its dialogs and wipes the printout, so no decrypted text outlives it; a session that ends while the
// pages are drawn discards what was drawn. A printer that fails and a page range that holds no page of the
// printout are reported. A printout to a file is the owner's alone (0600) from its first byte on.
class SystemVaultPrintJob final : public VaultPrintJob, public std::enable_shared_from_this<SystemVaultPrintJob> {
public:
    static constexpr const char* layoutFailureMessage =
        "Der Gesamtausdruck wurde abgebrochen, weil die Druckeinstellungen keinen vollständigen, lesbaren Ausdruck "
        "zulassen. Bitte Papierformat, Ränder und Skalierung prüfen.";
    static constexpr const char* printerFailureMessage =
        "Der Gesamtausdruck konnte nicht gedruckt werden, weil der Drucker nicht erreichbar ist oder die Ausgabe "
        "nicht geschrieben werden kann. Bitte Drucker und Ausgabeziel prüfen.";

    SystemVaultPrintJob(const VaultPayload& payload, const VaultProductConfiguration::Branding& branding,
                        std::function<bool()> isCurrentSession, std::function<void(const QString&)> onFailure,
                        std::unique_ptr<VaultPrintPanel> panel);
    ~SystemVaultPrintJob() override;

    // The settings every printout starts from: A4, 36-point margins.
    static void applyStandardSettings(QPrinter& printer);

    bool start(QObject* parentWindow) override;
    void invalidate() override;

    bool hasRetainedContent() const { return view_ != nullptr; }
    bool isFinished() const { return finished_; }
    bool isRetainingItself() const { return self_ != nullptr; }
    // The job's own sheet while it is shown.
    QDialog* sheet() const { return sheet_; }
    // The printer while the job runs, so tests can point it at a PDF file.
    QPrinter* printer() const { return printer_.get(); }

private:
    void handleLayoutFailure();
    // Ends the job and reports the message while the session that started it is still current.
    void fail(const QString& message);
    void panelDidClose(bool print);
    void printPages();
    void closeOwnedSheets();

    std::function<bool()> isCurrentSession_;
    std::function<void(const QString&)> onFailure_;
    // Shared so that a call into the view keeps it alive when the call ends the job.
    std::shared_ptr<VaultPrintView> view_;
    // The view's failure hook; emptied when the job ends.
    std::shared_ptr<std::function<void()>> onViewFailure_;
    std::shared_ptr<QPrinter> printer_;
    std::unique_ptr<VaultPrintPanel> panel_;
    QPointer<QDialog> sheet_;
    // Keeps the job alive while its panel is open, even when its owner lets go of it.
    std::shared_ptr<SystemVaultPrintJob> self_;
    bool finished_ = false;
    VaultProductConfiguration::Branding branding_;
    bool started_ = false;
};

} // namespace hortel

namespace hortel {

// The store's print jobs on this desktop: Qt's print dialog as the panel.
std::shared_ptr<VaultPrintJob> makeSystemVaultPrintJob(const VaultPayload& payload,
                                                       const VaultProductConfiguration::Branding& branding,
                                                       std::function<bool()> isCurrentSession,
                                                       std::function<void(const QString&)> onFailure);

} // namespace hortel
