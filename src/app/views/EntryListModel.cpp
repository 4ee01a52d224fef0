/*
 * Serves a flat list of vault entries to views: setEntries swaps the whole list inside a model
 * reset, and data maps each row to its title, card subtitle or kind by role.
 */
#include "views/EntryListModel.h"

#include "views/EntryCard.h"

namespace hortel {

void EntryListModel::setEntries(QList<VaultEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    // Rows past the end give an empty value instead of reaching at() with a bad index.
    if (!index.isValid() || index.row() >= entries_.size())
        return {};
    const VaultEntry& entry = entries_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry.title;
    case subtitleRole:
    case Qt::AccessibleDescriptionRole:
        return entryCardSubtitle(entry);
    case kindRole:
        return int(entry.kind);
    default:
        return {};
    }
}

} // namespace hortel
