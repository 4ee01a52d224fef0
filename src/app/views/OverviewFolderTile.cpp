/*
 * Paints a clickable folder card whose layout is fixed from top to bottom: padding, the 44-pixel
 * symbol box, the name area, the count line, then padding. sizeHint and paintEvent add up the same
 * stack of heights, so the two must change together. Hover state, tracked through enter and leave
 * events, switches the fill and border colours and triggers a repaint. hitButton limits clicks to
 * the rounded shape.
 */
#include "views/OverviewFolderTile.h"

#include "style/SymbolIcon.h"
#include "style/TextStyle.h"
#include "views/EntryCountText.h"
#include "views/ViewColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace hortel {

namespace {

constexpr int tilePadding = 14;
constexpr int tileSpacing = 10;
constexpr int symbolBox = 44;
constexpr int nameMinimumHeight = 44;
constexpr qreal tileCorner = 15;

QFont nameFont() {
    return systemFont(18, QFont::DemiBold);
}

QFont countFont() {
    return systemFont(15);
}

// The name on at most two lines, the second cut with an ellipsis when the name needs more.
QStringList nameLines(const QString& name, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    QTextLayout layout(name, font);
    QStringList lines;
    layout.beginLayout();
    // Each pass lays out one more line at the text width; the second line instead takes all the
    // rest of the name, elided, and ends the loop.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == 1) {
            lines << metrics.elidedText(name.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // Trimming drops the space left at the wrap point.
        lines << name.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

OverviewFolderTile::OverviewFolderTile(const QString& name, qint64 count, const QColor& accent, QWidget* parent)
    : QAbstractButton(parent), name_(name), count_(count), accent_(accent) {
    setObjectName(QStringLiteral("overview.folderTile"));
    setAccessibleName(name);
    setAccessibleDescription(countText());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString OverviewFolderTile::countText() const {
    return entryCountText(count_);
}

QColor OverviewFolderTile::fillColor() const {
    return primaryColor(palette(), hovering_ ? 0.075 : 0.04);
}

QColor OverviewFolderTile::borderColor() const {
    if (!hovering_)
        return primaryColor(palette(), 0.13);
    // On hover the border takes the accent at 65 % opacity instead of the faint primary tint.
    QColor colour = accent_;
    colour.setAlphaF(0.65f);
    return colour;
}

QSize OverviewFolderTile::sizeHint() const {
    // The name area reserves two lines, or 44 pixels if that is taller, so every tile has the same
    // height however long its name.
    const int height = tilePadding + symbolBox + tileSpacing +
                       qMax(nameMinimumHeight, 2 * QFontMetrics(nameFont()).height()) + tileSpacing +
                       QFontMetrics(countFont()).height() + tilePadding;
    // The 208 width equals FolderTileGrid's minimum column width.
    return {208, height};
}

QSize OverviewFolderTile::minimumSizeHint() const {
    // Returning sizeHint keeps layouts from shrinking the tile below its full content.
    return sizeHint();
}

void OverviewFolderTile::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void OverviewFolderTile::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void OverviewFolderTile::setHovering(bool hovering) {
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    update();
}

bool OverviewFolderTile::hitButton(const QPoint& position) const {
    QPainterPath shape;
    // Presses in the rectangle's corners, outside the 15-pixel rounding, do not count as clicks.
    shape.addRoundedRect(QRectF(rect()), tileCorner, tileCorner);
    return shape.contains(position);
}

void OverviewFolderTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel border falls on whole pixels inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, tileCorner, tileCorner);
    painter.fillPath(shape, fillColor());
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(shape);

    const QRectF box(tilePadding, tilePadding, symbolBox, symbolBox);
    QColor backdrop = accent_;
    backdrop.setAlphaF(0.15f);
    QPainterPath boxShape;
    boxShape.addRoundedRect(box, 11, 11);
    painter.fillPath(boxShape, backdrop);
    const QIcon folder = symbolIcon(u"folder.fill", accent_);
    // The glyph sits 11 pixels inside the box, leaving it 22 pixels square.
    folder.paint(&painter, box.adjusted(11, 11, -11, -11).toRect());
    const QIcon chevron = symbolIcon(u"chevron.right", secondaryColor(palette()));
    // The 12-pixel chevron sits at the right padding, centred on the symbol box's vertical middle.
    chevron.paint(&painter, QRect(width() - tilePadding - 12, int(box.center().y()) - 6, 12, 12));

    const int textWidth = width() - 2 * tilePadding;
    const QFontMetrics nameMetrics(nameFont());
    qreal top = box.bottom() + tileSpacing;
    painter.setFont(nameFont());
    painter.setPen(primaryColor(palette()));
    for (const QString& line : nameLines(name_, nameFont(), textWidth)) {
        painter.drawText(QRectF(tilePadding, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        top += nameMetrics.height();
    }
    // The count's top comes from the reserved name height, not from the lines drawn, so a one-line
    // name leaves the count where a two-line name would.
    top = box.bottom() + tileSpacing + qMax(nameMinimumHeight, 2 * nameMetrics.height()) + tileSpacing;
    painter.setFont(countFont());
    painter.setPen(secondaryColor(palette()));
    painter.drawText(QRectF(tilePadding, top, textWidth, QFontMetrics(countFont()).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, countText());
}

} // namespace hortel
