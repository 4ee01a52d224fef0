/*
 * Makes icons from the SVG files built into the resources under ":/symbols/". Each file is read
 * once into an engine that, on every paint, swaps "currentColor" for a concrete colour, so an icon
 * without a fixed colour follows the application palette as it is at that moment. Pixmaps are
 * painted through the same path.
 */
#include "style/SymbolIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace hortel {

namespace {

// The icon package draws in "currentColor"; it becomes the wanted colour each time the icon is painted.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QByteArray svg, QColor color) : svg_(std::move(svg)), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = color_;
        // Without a colour: the palette's text colour for the mode at paint time. With one:
        // disabled halves its alpha, so 0.6 becomes 0.3.
        if (!color.isValid())
            color = QGuiApplication::palette().color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                                     QPalette::WindowText);
        else if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.5f);
        QByteArray svg = svg_;
        // HexRgb carries no alpha, so alpha is applied through the painter's opacity below.
        svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(svg);
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        // save/restore keeps the opacity change from reaching the caller's painter.
        painter->save();
        painter->setOpacity(painter->opacity() * color.alphaF());
        renderer.render(painter, QRectF(rect));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // Example: 16×16 at scale 2 paints 32×32 device pixels, and a device pixel ratio of 2
        // shows them at 16×16 logical.
        QPixmap pixmap(size * scale);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), pixmap.size()), mode, state);
        }
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(svg_, color_); }
    QString key() const override { return QStringLiteral("hortel.symbol"); }

private:
    QByteArray svg_;
    QColor color_;
};

} // namespace

QIcon symbolIcon(QStringView systemName, const QColor& color) {
    // The build embeds one file per known name (src/app/CMakeLists.txt); a name is never a path.
    if (systemName.isEmpty() || systemName.contains(u'/'))
        return {};
    QFile file(QStringLiteral(":/symbols/%1.svg").arg(systemName));
    // A name without a built-in file also gives a null icon.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QIcon(new SymbolIconEngine(file.readAll(), color));
}

} // namespace hortel
