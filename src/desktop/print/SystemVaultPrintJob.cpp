#include "print/SystemVaultPrintJob.h"

#include "files/PlatformFileError.h"
#include "files/ReplacementFile.h"
#include "print/VaultPrintPanel.h"
#include "print/VaultPrintView.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPageRanges>
#include <QPainter>
#include <QPrinter>
#include <QTimer>
#include <QWindow>

#include <optional>

namespace hortel {

namespace {

// Whether a modal window is up, or a window-modal dialog is shown on the window.
bool showsSheet(QWidget* window) {
    if (QApplication::activeModalWidget())
        return true;
    for (QDialog* dialog : window->findChildren<QDialog*>()) {
        if (dialog->isVisible() && dialog->isModal())
            return true;
    }
    return false;
}

// The widget a window belongs to: itself, or the top-level widget whose native window it is.
QWidget* widgetOf(QObject* window) {
    if (auto* widget = qobject_cast<QWidget*>(window))
        return widget;
    if (auto* native = qobject_cast<QWindow*>(window)) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == native)
                return top;
        }
    }
    return nullptr;
}

// The pages of a printout of `count` pages that the user chose in the panel, in order.
QList<int> chosenPages(const QPrinter& printer, int count) {
    const QPageRanges ranges = printer.pageRanges();
    const bool all = printer.printRange() != QPrinter::PageRange || ranges.isEmpty();
    QList<int> pages;
    for (int page = 1; page <= count; ++page) {
        if (all || ranges.contains(page))
            pages << page;
    }
    return pages;
}

// Ends a print run whose pages must not come out. Qt's PDF engine, which also feeds CUPS, cannot abort: it writes
// what was drawn when the painting ends, into a file that is not committed.
void discard(QPrinter& printer, QPainter& painter) {
    printer.abort();
    painter.end();
}

// A printout to a file holds every password in clear text: the printer writes it into a file that is the owner's
// alone from its creation on and that replaces the chosen file only once complete. A printout on a printer is
// left as it is.
void writeThroughReplacement(QPrinter& printer, std::optional<localfile::ReplacementFile>& file) {
    const QString chosen = printer.outputFileName();
    if (chosen.isEmpty())
        return;
    file.emplace(chosen);
    printer.setOutputFileName(file->path());
}

} // namespace

SystemVaultPrintJob::SystemVaultPrintJob(const VaultPayload& payload,
                                         const VaultProductConfiguration::Branding& branding,
                                         std::function<bool()> isCurrentSession,
                                         std::function<void(const QString&)> onFailure,
                                         std::unique_ptr<VaultPrintPanel> panel)
    : isCurrentSession_(std::move(isCurrentSession)), onFailure_(std::move(onFailure)), panel_(std::move(panel)),
      branding_(branding) {
    // The view reports a failed layout back through a weak link: a job already gone hears nothing.
    auto failure = std::make_shared<std::function<void()>>();
    *failure = [this] { handleLayoutFailure(); };
    onViewFailure_ = failure;
    view_ = std::make_shared<VaultPrintView>(
        payload, isCurrentSession_,
        [failure] {
            if (*failure)
                (*failure)();
        },
        branding_);
}

SystemVaultPrintJob::~SystemVaultPrintJob() {
    invalidate();
}

void SystemVaultPrintJob::applyStandardSettings(QPrinter& printer) {
    printer.setFullPage(false);
    printer.setPageLayout(VaultPrintGeometry::standard().pageLayout());
}

bool SystemVaultPrintJob::start(QObject* parentWindow) {
    if (started_ || finished_)
        return false;
    QWidget* parent = widgetOf(parentWindow);
    if (!isCurrentSession_() || !parent || showsSheet(parent->window()) || !view_) {
        invalidate();
        return false;
    }
    started_ = true;
    QWidget* window = parent->window();

    const QString title = branding_.displayName + QStringLiteral(" drucken");
    auto* sheet = new QDialog(window);
    sheet->setObjectName(QStringLiteral("print.sheet"));
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedSize(360, 80);
    auto* label = new QLabel(title, sheet);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(20, 25, 320, 25);
    sheet_ = sheet;

    printer_ = std::make_shared<QPrinter>(QPrinter::HighResolution);
    applyStandardSettings(*printer_);
    printer_->setDocName(branding_.displayName);

    self_ = shared_from_this();
    sheet->open();
    if (!finished_ && isCurrentSession_()) {
        std::weak_ptr<SystemVaultPrintJob> weak = weak_from_this();
        panel_->open(sheet, *printer_, [weak](bool print) {
            // Reported after the panel's own handling, never from inside a close the job started.
            QTimer::singleShot(0, [weak, print] {
                if (const auto job = weak.lock())
                    job->panelDidClose(print);
            });
        });
        return true;
    }
    invalidate();
    return false;
}

void SystemVaultPrintJob::invalidate() {
    // The panel's notice holds the job weakly: once the job has ended nothing needs it alive. Released last.
    const std::shared_ptr<SystemVaultPrintJob> keep = std::exchange(self_, nullptr);
    finished_ = true;
    if (onViewFailure_)
        *onViewFailure_ = nullptr;
    closeOwnedSheets();
    if (view_)
        view_->invalidate();
    view_.reset();
    printer_.reset();
}

void SystemVaultPrintJob::handleLayoutFailure() {
    fail(QString::fromUtf8(layoutFailureMessage));
}

void SystemVaultPrintJob::fail(const QString& message) {
    if (finished_)
        return;
    const bool current = isCurrentSession_();
    invalidate();
    if (current && onFailure_)
        onFailure_(message);
}

void SystemVaultPrintJob::panelDidClose(bool print) {
    if (print && !finished_ && isCurrentSession_())
        printPages();
    if (!isCurrentSession_() && view_)
        view_->invalidate();
    invalidate();
}

void SystemVaultPrintJob::printPages() {
    // A lock while drawing ends the job; what is in use stays alive until drawing stops.
    const std::shared_ptr<VaultPrintView> view = view_;
    const std::shared_ptr<QPrinter> printer = printer_;
    const VaultPrintGeometry geometry = VaultPrintGeometry::of(printer->pageLayout());
    const int count = view->knowsPageRange(geometry);
    if (count == 0 || finished_)
        return;
    const QList<int> pages = chosenPages(*printer, count);
    // A range with no page of the printout is a setting that allows no complete printout.
    if (pages.isEmpty())
        return fail(QString::fromUtf8(layoutFailureMessage));
    std::optional<localfile::ReplacementFile> file;
    try {
        writeThroughReplacement(*printer, file);
    } catch (const PlatformFileError&) {
        return fail(QString::fromUtf8(printerFailureMessage));
    }
    QPainter painter;
    if (!painter.begin(printer.get()))
        return fail(QString::fromUtf8(printerFailureMessage));
    // One unit is one point on the printer.
    const double scale = printer->resolution() / 72.0;
    painter.scale(scale, scale);
    for (qsizetype index = 0; index < pages.size(); ++index) {
        if (index > 0 && !printer->newPage()) {
            discard(*printer, painter);
            return fail(QString::fromUtf8(printerFailureMessage));
        }
        // The session ending now ends the job, and nothing of the printout may come out.
        if (!view->drawPage(painter, pages[index]) || finished_)
            return discard(*printer, painter);
    }
    if (!painter.end())
        return fail(QString::fromUtf8(printerFailureMessage));
    try {
        if (file)
            file->commit();
    } catch (const PlatformFileError&) {
        fail(QString::fromUtf8(printerFailureMessage));
    }
}

void SystemVaultPrintJob::closeOwnedSheets() {
    if (panel_)
        panel_->close();
    if (QPointer<QDialog> sheet = std::exchange(sheet_, nullptr)) {
        sheet->reject();
        sheet->deleteLater();
    }
}

} // namespace hortel

namespace hortel {

std::shared_ptr<VaultPrintJob> makeSystemVaultPrintJob(const VaultPayload& payload,
                                                       const VaultProductConfiguration::Branding& branding,
                                                       std::function<bool()> isCurrentSession,
                                                       std::function<void(const QString&)> onFailure) {
    return std::make_shared<SystemVaultPrintJob>(payload, branding, std::move(isCurrentSession), std::move(onFailure),
                                                 std::make_unique<SystemVaultPrintPanel>());
}

} // namespace hortel
