/*
 * Paints each entry-list row as a rounded card: an icon box in the kind's colour, a title and
 * subtitle, and a chevron on the right. Its row height is worked out from the same constants and
 * fonts as the painting. The kind, title and subtitle come from the model's roles.
 */
#include "views/EntryCardDelegate.h"

#include "model/EntryKind.h"
#include "style/SymbolIcon.h"
#include "style/TextStyle.h"
#include "views/EntryCard.h"
#include "views/EntryListModel.h"
#include "views/ViewColors.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace hortel {

namespace {

constexpr int padding = 16;
constexpr int iconBox = 48;
constexpr int textGap = 5;

QFont titleFont() {
    return systemFont(20, QFont::DemiBold);
}

QFont subtitleFont() {
    return systemFont(16);
}

int cardHeight() {
    const int texts = QFontMetrics(titleFont()).height() + textGap + QFontMetrics(subtitleFont()).height();
    // Padding above and below, around whichever is taller, the 48-pixel icon box or the two text
    // lines plus the 5-pixel gap.
    return 2 * padding + qMax(iconBox, texts);
}

} // namespace

QSize EntryCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Each row asks for spacing beyond the card; paint takes half of it off top and bottom,
    // leaving spacing between neighbouring cards.
    return {option.rect.width(), cardHeight() + spacing};
}

void EntryCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QPalette& palette = option.palette;
    // The extra half-pixel inset keeps the antialiased 1-pixel border inside the row's rect, so
    // neighbouring rows do not cut it off.
    const QRectF card = QRectF(option.rect).adjusted(0.5, spacing / 2.0 + 0.5, -0.5, -spacing / 2.0 - 0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    QPainterPath cardShape;
    cardShape.addRoundedRect(card, 18, 18);
    painter->fillPath(cardShape, palette.color(QPalette::Window));
    const bool focused = option.state & QStyle::State_HasFocus;
    // The border takes the highlight colour only while the row has focus.
    painter->setPen(QPen(focused ? palette.color(QPalette::Highlight) : quaternaryColor(palette), 1));
    painter->drawPath(cardShape);

    const auto kind = EntryKind(index.data(EntryListModel::kindRole).toInt());
    const QRectF box(card.left() + padding, card.center().y() - iconBox / 2.0, iconBox, iconBox);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    const QColor colour = entryKindColor(kind);
    // The gradient runs from a 25 % lighter tint at the top to the kind's colour at the bottom.
    gradient.setColorAt(0, colour.lighter(125));
    gradient.setColorAt(1, colour);
    QPainterPath boxShape;
    boxShape.addRoundedRect(box, 14, 14);
    painter->fillPath(boxShape, gradient);
    const QIcon kindIcon = symbolIcon(icon(kind), Qt::white);
    // A 13-pixel inset on each side leaves the white symbol a 22-pixel square in the 48-pixel box.
    kindIcon.paint(painter, box.adjusted(13, 13, -13, -13).toRect());

    const QIcon chevron = symbolIcon(u"chevron.right", tertiaryColor(palette));
    // A 14-pixel chevron, centred vertically, padding in from the card's right edge.
    const QRectF chevronBox(card.right() - padding - 14, card.center().y() - 7, 14, 14);
    chevron.paint(painter, chevronBox.toRect());

    const qreal textLeft = box.right() + padding;
    // On a very narrow row the text width stays at 0 instead of going negative.
    const qreal textWidth = qMax<qreal>(0, chevronBox.left() - padding - textLeft);
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics subtitleMetrics(subtitleFont());
    const qreal textHeight = titleMetrics.height() + textGap + subtitleMetrics.height();
    // Centres the title, gap and subtitle as one block on the card's middle.
    qreal top = card.center().y() - textHeight / 2;
    painter->setFont(titleFont());
    painter->setPen(primaryColor(palette));
    painter->drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, int(textWidth)));
    top += titleMetrics.height() + textGap;
    painter->setFont(subtitleFont());
    painter->setPen(secondaryColor(palette));
    painter->drawText(QRectF(textLeft, top, textWidth, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      subtitleMetrics.elidedText(index.data(EntryListModel::subtitleRole).toString(), Qt::ElideRight,
                                                 int(textWidth)));
    // Gives the view back its painter as it was before the save, with font, pen and render hints
    // undone.
    painter->restore();
}

} // namespace hortel
