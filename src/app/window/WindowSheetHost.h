#pragma once

#include <QDialog>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

namespace hortel {

// The sheets the vault window presents.
enum class WindowSheet { fingerprintHelp, newEntry, entryDetail, newFolder, folderEditor };

// Presents the window's sheets as window-modal dialogs over the window (opened with open(), never exec()) and
// reports every way one closes, its own buttons and Escape included, exactly once.
class WindowSheetHost final : public QObject {
    Q_OBJECT

public:
    // Builds the dialog of a sheet, or nothing where the sheet has no content.
    using Builder = std::function<QDialog*(WindowSheet sheet, QWidget* parent)>;

    WindowSheetHost(QWidget& window, Builder builder);
    ~WindowSheetHost() override;

    // Opens the sheet unless it is open already; false when it has no content.
    bool present(WindowSheet sheet);
    // Opens the sheet afresh: one already open makes way without a dismissal, as the sheet stays presented.
    bool reopen(WindowSheet sheet);
    bool isPresented(WindowSheet sheet) const { return sheet_(sheet) != nullptr; }
    QDialog* sheet(WindowSheet sheet) const { return sheet_(sheet); }
    // Closes the sheet if it is open; its dismissal is reported.
    void dismiss(WindowSheet sheet);

signals:
    void dismissed(hortel::WindowSheet sheet);

private:
    QDialog* sheet_(WindowSheet sheet) const;

    QWidget& window_;
    Builder builder_;
    QHash<int, QPointer<QDialog>> open_;
};

} // namespace hortel
