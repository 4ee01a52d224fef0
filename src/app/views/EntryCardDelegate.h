#pragma once

#include <QStyledItemDelegate>

namespace hortel {

// Paints an entry row as its card: the kind's icon box, the title over the summary line, a chevron, on a
// rounded card. Every card has the same height, so a long list lays out without measuring each row.
class EntryCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The gap between two cards.
    static constexpr int spacing = 12;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace hortel
