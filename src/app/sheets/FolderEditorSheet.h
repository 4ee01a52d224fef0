#pragma once

#include "config/VaultProductConfiguration.h"
#include "model/Folder.h"
#include "store/VaultStore.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace hortel {

class ConflictBlock;

// The sheet of the selected folder: its conflict controls, while its name is contested or its deletion is
// wanted elsewhere, above the folder editor on the stored value of the folder as listed. Empty when the folder
// is not (or no longer) in the vault. A resolution names the variant as the sheet shows it; when the store
// refuses it because a synchronisation changed the variants, the sheet shows the folder now listed under its id.
class FolderEditorSheet final : public QWidget {
    Q_OBJECT

public:
    // onDeleted runs after the folder was deleted through the editor, before the sheet asks to close.
    FolderEditorSheet(VaultStore& store, const VaultProductConfiguration& product, const QUuid& folderID,
                      std::function<void()> onDeleted, QWidget* parent = nullptr);

    // Whether the folder was listed when the sheet opened and still is.
    bool hasContent() const { return content_ != nullptr && content_->isVisibleTo(this); }

signals:
    void dismissRequested();

private:
    // Builds the controls and the editor for the folder as listed now.
    void showVariant(const Folder& folder);
    void refresh();
    void resolve(bool keepBoth, bool deleting);

    VaultStore& store_;
    const VaultProductConfiguration product_;
    const QUuid folderID_;
    const std::function<void()> onDeleted_;
    Folder shownFolder_;
    std::optional<VaultStore::ShownVariant> shown_;
    QPointer<QWidget> content_;
    QPointer<ConflictBlock> conflict_;
};

} // namespace hortel
