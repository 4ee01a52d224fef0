/*
 * Paints a faint key symbol, tilted, in the trailing bottom corner of its own area. Size, place
 * and colour are worked out again on each paint from the current size, layout direction and
 * palette, and a palette change asks for a repaint.
 */
#include "style/VaultWatermark.h"

#include "style/SymbolIcon.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace hortel {

namespace {

constexpr qreal trailingPadding = 36;
constexpr qreal bottomPadding = 22;
constexpr qreal tilt = -24; // degrees, clockwise positive

} // namespace

VaultWatermark::VaultWatermark(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

qreal VaultWatermark::symbolSize(QSizeF space) {
    // Example: 1000×500 gives min(480, 550, 400) = 400; a zero or negative space gives 0.
    return std::max(0.0, std::min({480.0, 0.55 * space.width(), 0.8 * space.height()}));
}

bool VaultWatermark::isDark(const QPalette& palette) {
    // Compares the lightness of the window colour with that of the text colour, so any dark theme
    // counts, not only one named palette.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void VaultWatermark::paintEvent(QPaintEvent*) {
    const qreal size = symbolSize(QSizeF(width(), height()));
    // Nothing is drawn when the space has no room.
    if (size <= 0)
        return;
    // Left-to-right puts the symbol at the right edge: width 1000 and size 400 give x = 1000 - 36
    // - 400 = 564. Right-to-left puts it 36 from the left.
    const qreal x = layoutDirection() == Qt::RightToLeft ? trailingPadding : width() - trailingPadding - size;
    const QRectF frame(x, height() - bottomPadding - size, size, size);
    QColor colour = palette().color(QPalette::WindowText);
    // Text colour at 0.075 alpha on dark palettes and 0.055 on light ones; the icon uses that
    // alpha as its opacity.
    colour.setAlphaF(float(opacity(isDark(palette()))));

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The tilt turns the symbol about its own centre and leaves its place in the layout as it was.
    painter.translate(frame.center());
    painter.rotate(tilt);
    painter.translate(-frame.center());
    symbolIcon(u"key.horizontal.fill", colour).paint(&painter, frame.toAlignedRect());
}

void VaultWatermark::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colour and opacity come from the palette only at paint time, so a palette switch needs a
    // repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace hortel
