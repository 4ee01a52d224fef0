#include "sheets/FolderEditorSheet.h"

#include "sheets/ConflictBlock.h"
#include "sheets/FolderEditor.h"

#include <QVBoxLayout>

namespace hortel {

namespace {

std::optional<Folder> listedFolder(const VaultStore& store, const QUuid& id) {
    for (const Folder& folder : store.vault().folders)
        if (folder.id == id)
            return folder;
    return std::nullopt;
}

} // namespace

FolderEditorSheet::FolderEditorSheet(VaultStore& store, const VaultProductConfiguration& product, const QUuid& folderID,
                                     std::function<void()> onDeleted, QWidget* parent)
    : QWidget(parent), store_(store), folderID_(folderID) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    const std::optional<Folder> folder = listedFolder(store_, folderID_);
    if (!folder)
        return;
    shown_ = store_.shownFolderVariant(*folder);

    content_ = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    const QString caption = QStringLiteral("Konkurrierende Namen oder ein Löschwunsch bleiben erhalten.");
    conflict_ = new ConflictBlock({caption, caption, QStringLiteral("Beide Namen behalten")}, content_);
    connect(conflict_, &ConflictBlock::resolveRequested, this, &FolderEditorSheet::resolve);
    const QUuid id = folderID_;
    const qint64 count = store_.entriesForSidebar(SidebarSelection::folder(id)).size();
    auto* editor = new FolderEditor(
        product, store_.rawFolderForEditing(*folder), count,
        [this, id](const QString& name) { return store_.renameFolder(id, name); },
        [this, id, onDeleted = std::move(onDeleted)] {
            if (!store_.deleteFolder(id))
                return false;
            if (onDeleted)
                onDeleted();
            return true;
        },
        content_);
    connect(editor, &FolderEditor::dismissRequested, this, &FolderEditorSheet::dismissRequested);
    contentLayout->addWidget(conflict_);
    contentLayout->addWidget(editor);
    layout->addWidget(content_);
    connect(&store_, &VaultStore::vaultChanged, this, &FolderEditorSheet::refresh);
    refresh();
}

void FolderEditorSheet::refresh() {
    if (!content_)
        return;
    content_->setVisible(listedFolder(store_, folderID_).has_value());
    conflict_->showConflict(store_.folderHasConflict(folderID_), store_.folderHasDeletionConflict(folderID_));
}

void FolderEditorSheet::resolve(bool keepBoth, bool deleting) {
    if (shown_ && store_.resolveFolderConflict(*shown_, keepBoth, deleting))
        emit dismissRequested();
}

} // namespace hortel
