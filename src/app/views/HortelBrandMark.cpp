/*
 * Draws the brand badge and drives its two looping effects. Two endless animations feed elapsed
 * milliseconds into the static glowOpacityAt and sheenOffsetAt; their results set the drop
 * shadow's colour and the sheen band's position for paintEvent. followMotionPreference runs at
 * construction and on each change signal. It resets both effects and restarts them only when
 * motion is not reduced. While still, sheenOffset_ is empty and the glow rests at its lowest
 * opacity.
 */
#include "views/HortelBrandMark.h"

#include "style/BrandingColors.h"
#include "style/TextStyle.h"
#include "views/MotionPreference.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace hortel {

namespace {

constexpr qreal corner = 13;
constexpr qreal sheenTravel = 50;
constexpr int sheenDelayMs = 3000;

// No logo asset, or an image that fails to load, gives a null image, which paintEvent takes as the
// cue to draw the letter instead.
QImage loadLogo(const std::optional<QString>& asset) {
    if (!asset)
        return {};
    return QImage(HortelBrandMark::brandingResourceFolder() + QLatin1Char('/') + *asset);
}

// The animation's value is the elapsed time within the current loop, from 0 to durationMs; a loop
// count of -1 repeats it until stopped.
QVariantAnimation* endless(int durationMs, QObject* parent) {
    auto* animation = new QVariantAnimation(parent);
    animation->setStartValue(0);
    animation->setEndValue(durationMs);
    animation->setDuration(durationMs);
    animation->setLoopCount(-1);
    return animation;
}

} // namespace

qreal HortelBrandMark::glowOpacityAt(int elapsedMs) {
    const int half = glowPeriodMs / 2;
    const int phase = elapsedMs % glowPeriodMs;
    // A triangle from 0 up to 1 and back: at 1500 ms of 6000 rising is 0.5, and at 4500 ms it is
    // 0.5 again on the way down.
    const qreal rising = phase < half ? qreal(phase) / half : qreal(glowPeriodMs - phase) / half;
    const qreal eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(rising);
    // InOutQuad of 0.5 is 0.5, so 1500 ms gives 0.23 + 0.25 × 0.5 = 0.355.
    return stillGlowOpacity + (brightGlowOpacity - stillGlowOpacity) * eased;
}

qreal HortelBrandMark::sheenOffsetAt(int elapsedMs) {
    const int phase = elapsedMs % sheenPeriodMs;
    if (phase < sheenDelayMs)
        return -sheenTravel;
    // After the 3000 ms wait the offset runs linearly from -50 to +50 over 1000 ms; at 3500 ms it
    // is -50 + 100 × 0.5 = 0.
    return -sheenTravel + 2 * sheenTravel * qreal(phase - sheenDelayMs) / (sheenPeriodMs - sheenDelayMs);
}

HortelBrandMark::HortelBrandMark(const VaultProductConfiguration::Branding& branding, MotionPreference& motion,
                                 QWidget* parent)
    : QWidget(parent), branding_(branding), motion_(&motion), logo_(loadLogo(branding.logoAsset)),
      glow_(new QGraphicsDropShadowEffect(this)), glowAnimation_(endless(glowPeriodMs, this)),
      sheenAnimation_(endless(sheenPeriodMs, this)) {
    setFixedSize(side, side);
    // Decoration only: nothing for assistive technologies to read or focus.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName({});
    setAttribute(Qt::WA_TransparentForMouseEvents);
    glow_->setBlurRadius(13);
    glow_->setOffset(0, 0);
    setGraphicsEffect(glow_);
    connect(glowAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setGlowOpacity(glowOpacityAt(value.toInt())); });
    connect(sheenAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        sheenOffset_ = sheenOffsetAt(value.toInt());
        update();
    });
    connect(&motion, &MotionPreference::changed, this, &HortelBrandMark::followMotionPreference);
    followMotionPreference();
}

bool HortelBrandMark::isAnimating() const {
    return glowAnimation_->state() == QAbstractAnimation::Running ||
           sheenAnimation_->state() == QAbstractAnimation::Running;
}

void HortelBrandMark::followMotionPreference() {
    // Both effects start again from their beginning, or stop where they rest.
    glowAnimation_->stop();
    sheenAnimation_->stop();
    sheenOffset_.reset();
    setGlowOpacity(stillGlowOpacity);
    // motion_ is a QPointer, so a deleted preference reads as null and leaves motion on.
    if (motion_ && motion_->reduceMotion())
        return;
    // At -50 the rotated band lies wholly left of the clipped square, so it stays hidden through
    // the wait.
    sheenOffset_ = -sheenTravel;
    glowAnimation_->start();
    sheenAnimation_->start();
}

void HortelBrandMark::setGlowOpacity(qreal opacity) {
    glowOpacity_ = opacity;
    QColor colour = accentColor(branding_);
    colour.setAlphaF(float(opacity));
    glow_->setColor(colour);
}

void HortelBrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, side, side);
    QPainterPath shape;
    shape.addRoundedRect(frame, corner, corner);
    // Everything up to the rim is clipped to the rounded square, so the logo and the sheen never
    // spill past the corners.
    painter.setClipPath(shape);

    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, lightColor(branding_));
    gradient.setColorAt(0.5, accentColor(branding_));
    gradient.setColorAt(1, darkColor(branding_));
    painter.fillPath(shape, gradient);

    if (!logo_.isNull()) {
        // The logo is scaled to fit the 48-pixel square with its aspect ratio kept, then centred;
        // a 96×48 image draws at 48×24.
        const QSizeF fitted = QSizeF(logo_.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(frame.center());
        painter.drawImage(target, logo_);
    } else {
        painter.setFont(systemFont(27, QFont::ExtraBold));
        // A translucent black copy one pixel lower gives the white letter a shadow.
        painter.setPen(QColor(0, 0, 0, 77));
        painter.drawText(frame.translated(0, 1), Qt::AlignCenter, branding_.logoSymbol);
        painter.setPen(Qt::white);
        painter.drawText(frame, Qt::AlignCenter, branding_.logoSymbol);
    }

    if (sheenOffset_) {
        painter.save();
        painter.translate(frame.center() + QPointF(*sheenOffset_, 0));
        painter.rotate(20);
        const QRectF band(-11.5, -37.5, 23, 75);
        QLinearGradient sheen(band.topLeft(), band.topRight());
        sheen.setColorAt(0, QColor(255, 255, 255, 0));
        sheen.setColorAt(0.5, QColor(255, 255, 255, 82));
        sheen.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(band, sheen);
        painter.restore();
    }

    // Clipping is turned off so the half-pixel-inset rim is drawn whole.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 64), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), corner - 0.5, corner - 0.5);
}

} // namespace hortel
