#pragma once

#include "model/VaultEntry.h"

#include <QAbstractListModel>
#include <QList>

namespace hortel {

// The listed entries, one row each, for the card delegate. Replaced whole on every change of the list.
class EntryListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { subtitleRole = Qt::UserRole + 1, kindRole };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(QList<VaultEntry> entries);
    const QList<VaultEntry>& entries() const { return entries_; }
    const VaultEntry& entryAt(int row) const { return entries_.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<VaultEntry> entries_;
};

} // namespace hortel
