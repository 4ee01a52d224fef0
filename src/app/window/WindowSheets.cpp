/*
 * Builds the dialog for each kind of window sheet, reading the window's state when the sheet
 * opens. The builders for new entry, entry detail and folder editor place one content widget in a
 * plain dialog through contentSheet; new folder and Touch ID help have their own dialog classes.
 * Entry detail and folder editor give null when the window has nothing to show, which
 * WindowSheetHost::present turns into false.
 */
#include "window/WindowSheets.h"

#include "sheets/EntryDetailSheet.h"
#include "sheets/EntryEditor.h"
#include "sheets/FolderEditorSheet.h"
#include "store/VaultStore.h"
#include "window/FingerprintHelpSheet.h"
#include "window/NewFolderSheet.h"
#include "window/VaultView.h"

#include <QVBoxLayout>

namespace hortel {

namespace {

// A sheet around one content widget, which closes it through its dismissRequested signal.
template <typename Content> QDialog* contentSheet(VaultView& window, const QString& name, auto makeContent) {
    // Parented to the window, so the dialog is a child of the window and is deleted with it.
    auto* dialog = new QDialog(&window);
    dialog->setObjectName(name);
    dialog->setWindowTitle(window.product().branding().displayName);
    Content* content = makeContent(dialog);
    // Accepting closes the dialog, which emits finished and lets the sheet host report the
    // dismissal.
    QObject::connect(content, &Content::dismissRequested, dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog takes the content's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
    return dialog;
}

QDialog* newEntrySheet(VaultView& window) {
    VaultStore& store = window.store();
    // A new entry starts in the selected folder, or in no folder when none is selected.
    VaultEntry fresh{.folderID = window.selectedFolderID()};
    return contentSheet<EntryEditor>(window, QStringLiteral("sheet.newEntry"), [&](QWidget* parent) {
        return new EntryEditor(
            window.product(), fresh, window.sortedFolders(),
            [&store](const VaultEntry& entry) { return store.upsert(entry); }, {}, {}, parent);
    });
}

QDialog* entryDetailSheet(VaultView& window) {
    // No quick-view entry gives no dialog, and openEntry then returns the token at once.
    if (!window.quickView())
        return nullptr;
    VaultStore& store = window.store();
    return contentSheet<EntryDetailSheet>(window, QStringLiteral("sheet.entryDetail"), [&](QWidget* parent) {
        return new EntryDetailSheet(
            store, window.product(), *window.quickView(), window.sortedFolders(),
            [&store](const VaultEntry& entry) { return store.upsert(entry); },
            [&store](const VaultEntry& entry) { return store.deleteEntry(entry); }, parent);
    });
}

QDialog* folderEditorSheet(VaultView& window) {
    const std::optional<QUuid> folderID = window.selectedFolderID();
    // Without a selected, still existing folder there is nothing to edit and no dialog is built.
    if (!folderID)
        return nullptr;
    return contentSheet<FolderEditorSheet>(window, QStringLiteral("sheet.folderEditor"), [&](QWidget* parent) {
        return new FolderEditorSheet(
            window.store(), window.product(), *folderID,
            [&window] { window.setSelection(SidebarSelection::allEntries()); }, parent);
    });
}

} // namespace

QDialog* makeWindowSheet(WindowSheet sheet, VaultView& window) {
    switch (sheet) {
    case WindowSheet::newFolder:
        return new NewFolderSheet(window);
    case WindowSheet::fingerprintHelp:
        // The help is given whether the product is the demo.
        return new FingerprintHelpSheet(window.product().isDemo(), &window);
    case WindowSheet::newEntry:
        return newEntrySheet(window);
    case WindowSheet::entryDetail:
        return entryDetailSheet(window);
    case WindowSheet::folderEditor:
        return folderEditorSheet(window);
    }
    // Reached only for a value outside the enum's five members.
    return nullptr;
}

} // namespace hortel
