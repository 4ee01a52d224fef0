#pragma once

#include "config/VaultProductConfiguration.h"
#include "model/Folder.h"
#include "model/VaultEntry.h"
#include "store/VaultStore.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace hortel {

class ConflictBlock;

// The sheet of one listed entry: its read view, with the conflict controls above it while the entry is one of
// several variants, or the entry editor on the stored value of exactly this variant. A resolution names the
// variant as the sheet shows it, so it never lands on a value the user did not see; when the store refuses it
// because a synchronisation changed the variants, the sheet shows the entry now listed under its id instead.
class EntryDetailSheet final : public QWidget {
    Q_OBJECT

public:
    using EntryAction = std::function<bool(const VaultEntry&)>;

    EntryDetailSheet(VaultStore& store, const VaultProductConfiguration& product, VaultEntry entry,
                     QList<Folder> folders, EntryAction onSave, EntryAction onDelete, QWidget* parent = nullptr);

    bool isEditing() const { return editing_; }

signals:
    void dismissRequested();

private:
    void showFace(bool editing);
    void refreshConflict();
    void resolve(bool keepBoth, bool deleting);
    void showListedVariant();

    VaultStore& store_;
    const VaultProductConfiguration product_;
    VaultEntry entry_;
    const QList<Folder> folders_;
    const EntryAction onSave_;
    const EntryAction onDelete_;
    // The variant as it was listed when the sheet showed it.
    std::optional<VaultStore::ShownVariant> shown_;
    bool editing_ = false;
    QPointer<QWidget> face_;
    QPointer<ConflictBlock> conflict_;
};

} // namespace hortel
