/*
 * Places tile widgets in an equal-width column grid inside this widget. setTiles takes ownership
 * and positions the tiles, resizeEvent re-places them after every resize, and heightForWidth tells
 * the layout how tall the rows will be. Every row takes the first tile's preferred height.
 */
#include "views/FolderTileGrid.h"

namespace hortel {

// Worked example: width 444 gives (444 + 14) / 222 = 2 columns, since 2 × 208 + 14 = 430 fits; any
// width below 208 still gives 1.
int FolderTileGrid::columnCount(int width) {
    // n * 208 + (n - 1) * 14 <= width
    return qMax(1, (width + gap) / (minimumColumnWidth + gap));
}

FolderTileGrid::FolderTileGrid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FolderTileGrid::setTiles(const QList<QWidget*>& tiles) {
    qDeleteAll(tiles_);
    tiles_ = tiles;
    for (QWidget* tile : tiles_) {
        tile->setParent(this);
        tile->show();
    }
    place();
    updateGeometry();
}

int FolderTileGrid::rowHeight() const {
    return tiles_.isEmpty() ? 0 : tiles_.first()->sizeHint().height();
}

int FolderTileGrid::heightForWidth(int width) const {
    const auto count = int(tiles_.size());
    if (count == 0)
        return 0;
    const int columns = columnCount(width);
    // Rounds up: 5 tiles in 2 columns make 3 rows.
    const int rows = (count + columns - 1) / columns;
    return rows * rowHeight() + (rows - 1) * gap;
}

QSize FolderTileGrid::sizeHint() const {
    return {minimumColumnWidth, heightForWidth(minimumColumnWidth)};
}

QSize FolderTileGrid::minimumSizeHint() const {
    return {minimumColumnWidth, 0};
}

void FolderTileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void FolderTileGrid::place() {
    const int perRow = columns();
    // The column width is kept fractional and each tile's left and right edges are rounded
    // separately, so the tiles fill the width without truncation losing pixels at the right.
    const qreal columnWidth = (width() - (perRow - 1) * qreal(gap)) / perRow;
    const int height = rowHeight();
    for (int index = 0; index < tiles_.size(); ++index) {
        const int row = index / perRow;
        const int column = index % perRow;
        const int left = qRound(column * (columnWidth + gap));
        const int right = qRound(column * (columnWidth + gap) + columnWidth);
        tiles_[index]->setGeometry(left, row * (height + gap), right - left, height);
    }
}

} // namespace hortel
