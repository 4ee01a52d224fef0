/*
 * Shows one entry either as a read face, with the conflict block above the quick view, or as the
 * editor. The sheet swaps a single face widget in a fixed-size layout. It remembers the variant it
 * showed, and a resolution passes that variant to the store. On refusal it looks up the entry now
 * listed under the same id and rebuilds the read face if the entry or its shown variant changed.
 * Every vault change refreshes the conflict block.
 */
#include "sheets/EntryDetailSheet.h"

#include "sheets/ConflictBlock.h"
#include "sheets/EntryEditor.h"
#include "sheets/EntryQuickView.h"

#include <QVBoxLayout>

namespace hortel {

namespace {

// Linear search by id; the first match wins, and an id no longer listed gives nullopt.
std::optional<VaultEntry> listedEntry(const VaultStore& store, const QUuid& id) {
    for (const VaultEntry& entry : store.vault().entries)
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

} // namespace

EntryDetailSheet::EntryDetailSheet(VaultStore& store, const VaultProductConfiguration& product, VaultEntry entry,
                                   QList<Folder> folders, EntryAction onSave, EntryAction onDelete, QWidget* parent)
    : QWidget(parent), store_(store), product_(product), entry_(std::move(entry)), folders_(std::move(folders)),
      onSave_(std::move(onSave)), onDelete_(std::move(onDelete)), shown_(store.shownEntryVariant(entry_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // SetFixedSize makes the sheet follow each face's size hint as faces are swapped.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Has an effect only while a read face's conflict block exists.
    connect(&store_, &VaultStore::vaultChanged, this, &EntryDetailSheet::refreshConflict);
    showFace(false);
}

void EntryDetailSheet::showFace(bool editing) {
    editing_ = editing;
    // The face that asked for the switch may still be on the call stack.
    if (face_) {
        // hide removes the old face at once; its deferred deletion also takes its conflict block,
        // which clears conflict_.
        face_->hide();
        face_->deleteLater();
    }
    if (editing) {
        // The editor works on the store's raw value of this variant, and its back action returns
        // to the read face instead of closing the sheet.
        auto* editor = new EntryEditor(
            product_, store_.rawEntryForEditing(entry_), folders_, onSave_, onDelete_, [this] { showFace(false); },
            this);
        connect(editor, &EntryEditor::dismissRequested, this, &EntryDetailSheet::dismissRequested);
        face_ = editor;
    } else {
        auto* read = new QWidget(this);
        auto* readLayout = new QVBoxLayout(read);
        readLayout->setContentsMargins(0, 0, 0, 0);
        conflict_ = new ConflictBlock({QStringLiteral("Konkurrierende Werte bleiben erhalten. Bearbeiten ändert nur "
                                                      "diese Variante."),
                                       QStringLiteral("Auf einem Gerät gelöscht, auf einem anderen geändert. Wähle "
                                                      "ausdrücklich Behalten oder Löschen."),
                                       QStringLiteral("Beide Varianten behalten")},
                                      read);
        connect(conflict_, &ConflictBlock::resolveRequested, this, &EntryDetailSheet::resolve);
        auto* quickView = new EntryQuickView(
            store_, entry_, [this] { showFace(true); }, read);
        connect(quickView, &EntryQuickView::dismissRequested, this, &EntryDetailSheet::dismissRequested);
        readLayout->addWidget(conflict_);
        readLayout->addWidget(quickView);
        face_ = read;
        // Sets the new conflict block's state right away, without waiting for a vault change.
        refreshConflict();
    }
    layout()->addWidget(face_);
    face_->show();
}

void EntryDetailSheet::refreshConflict() {
    if (conflict_)
        conflict_->showConflict(store_.entryHasConflict(entry_.id), store_.entryHasDeletionConflict(entry_.id));
}

void EntryDetailSheet::resolve(bool keepBoth, bool deleting) {
    // Without a remembered variant no resolution is attempted; a successful one closes the sheet.
    if (shown_ && store_.resolveEntryConflict(*shown_, keepBoth, deleting)) {
        emit dismissRequested();
        return;
    }
    showListedVariant();
}

void EntryDetailSheet::showListedVariant() {
    // Without a change of the variants the refusal had another cause, and the sheet stays as it is.
    const std::optional<VaultEntry> listed = listedEntry(store_, entry_.id);
    if (!listed)
        return;
    std::optional<VaultStore::ShownVariant> seen = store_.shownEntryVariant(*listed);
    // Example: a sync replaced the variants, so the listed entry or its variant differs; entry_
    // and shown_ take the new values and the read face is rebuilt.
    if (*listed == entry_ && seen == shown_)
        return;
    entry_ = *listed;
    shown_ = std::move(seen);
    showFace(false);
}

} // namespace hortel
