/*
 * Hosts the editor for one folder id and keeps it in step with the store. The constructor looks
 * the folder up once. showVariant builds the conflict block and the editor for that value, refresh
 * shows or hides them after each vaultChanged, and resolve either closes the sheet or rebuilds it
 * for the variant now listed.
 */
#include "sheets/FolderEditorSheet.h"

#include "sheets/ConflictBlock.h"
#include "sheets/FolderEditor.h"

#include <QVBoxLayout>

namespace hortel {

namespace {

// Searches the vault's folders one by one for the id and returns nullopt when none matches.
std::optional<Folder> listedFolder(const VaultStore& store, const QUuid& id) {
    for (const Folder& folder : store.vault().folders)
        if (folder.id == id)
            return folder;
    return std::nullopt;
}

} // namespace

FolderEditorSheet::FolderEditorSheet(VaultStore& store, const VaultProductConfiguration& product, const QUuid& folderID,
                                     std::function<void()> onDeleted, QWidget* parent)
    : QWidget(parent), store_(store), product_(product), folderID_(folderID), onDeleted_(std::move(onDeleted)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // SetFixedSize makes the sheet exactly as large as its content needs, so a rebuilt editor
    // resizes it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    const std::optional<Folder> folder = listedFolder(store_, folderID_);
    // A folder missing when the sheet opens leaves it empty and never connected to vaultChanged,
    // so hasContent stays false.
    if (!folder)
        return;
    showVariant(*folder);
    connect(&store_, &VaultStore::vaultChanged, this, &FolderEditorSheet::refresh);
}

void FolderEditorSheet::showVariant(const Folder& folder) {
    shownFolder_ = folder;
    shown_ = store_.shownFolderVariant(folder);
    // The controls that asked for the new variant may still be on the call stack.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    const QString caption = QStringLiteral("Konkurrierende Namen oder ein Löschwunsch bleiben erhalten.");
    conflict_ = new ConflictBlock({caption, caption, QStringLiteral("Beide Namen behalten")}, content_);
    connect(conflict_, &ConflictBlock::resolveRequested, this, &FolderEditorSheet::resolve);
    const QUuid id = folderID_;
    // The count the editor shows is taken once, here, from the entries the sidebar would list for
    // this folder.
    const qint64 count = store_.entriesForSidebar(SidebarSelection::folder(id)).size();
    auto* editor = new FolderEditor(
        product_, store_.rawFolderForEditing(folder), count,
        [this, id](const QString& name) { return store_.renameFolder(id, name); },
        [this, id] {
            // onDeleted_ runs only after the store has accepted the deletion, and before the
            // editor, seeing true, emits its close request.
            if (!store_.deleteFolder(id))
                return false;
            if (onDeleted_)
                onDeleted_();
            return true;
        },
        content_);
    connect(editor, &FolderEditor::dismissRequested, this, &FolderEditorSheet::dismissRequested);
    contentLayout->addWidget(conflict_);
    contentLayout->addWidget(editor);
    layout()->addWidget(content_);
    refresh();
}

void FolderEditorSheet::refresh() {
    if (!content_)
        return;
    // A folder that disappears hides the content rather than deleting it, which turns hasContent
    // false.
    content_->setVisible(listedFolder(store_, folderID_).has_value());
    conflict_->showConflict(store_.folderHasConflict(folderID_), store_.folderHasDeletionConflict(folderID_));
}

void FolderEditorSheet::resolve(bool keepBoth, bool deleting) {
    if (shown_ && store_.resolveFolderConflict(*shown_, keepBoth, deleting)) {
        emit dismissRequested();
        return;
    }
    // Without a change of the variants the refusal had another cause, and the sheet stays as it is.
    const std::optional<Folder> listed = listedFolder(store_, folderID_);
    // When the folder is no longer listed nothing is rebuilt; refresh hides the content once
    // vaultChanged arrives.
    if (listed && (*listed != shownFolder_ || store_.shownFolderVariant(*listed) != shown_))
        showVariant(*listed);
}

} // namespace hortel
