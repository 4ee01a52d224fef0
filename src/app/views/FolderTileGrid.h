#pragma once

#include <QList>
#include <QWidget>

namespace hortel {

// Lays its tiles out in as many columns of at least 208 pixels as the width holds, 14 pixels apart; the
// columns share the width equally, and the tiles fill the rows in order.
class FolderTileGrid final : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumColumnWidth = 208;
    static constexpr int gap = 14;
    // The largest n >= 1 with n columns and their gaps within the width.
    static int columnCount(int width);

    explicit FolderTileGrid(QWidget* parent = nullptr);

    // Takes the tiles over; the previous ones are deleted.
    void setTiles(const QList<QWidget*>& tiles);
    const QList<QWidget*>& tiles() const { return tiles_; }
    int columns() const { return columnCount(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowHeight() const;
    void place();

    QList<QWidget*> tiles_;
};

} // namespace hortel
