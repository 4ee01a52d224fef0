#pragma once

#include "config/VaultProductConfiguration.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace hortel {

class MotionPreference;

// The product's badge: a 48-pixel rounded square in the branding's colours with its logo image or letter, a
// glow that pulses and a sheen that sweeps across it. Still while the desktop asks for reduced motion.
class HortelBrandMark final : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 48;
    // Where the program's branding images are shipped.
    static QString brandingResourceFolder() { return QStringLiteral(":/config"); }

    HortelBrandMark(const VaultProductConfiguration::Branding& branding, MotionPreference& motion,
                    QWidget* parent = nullptr);

    // One glow cycle rises for 3 s and falls for 3 s; one sheen cycle waits 3 s and sweeps for 1 s.
    static constexpr int glowPeriodMs = 6000;
    static constexpr int sheenPeriodMs = 4000;
    static constexpr qreal stillGlowOpacity = 0.23;
    static constexpr qreal brightGlowOpacity = 0.48;
    // The glow's opacity and the sheen's horizontal offset from the centre, at a time into their cycles.
    static qreal glowOpacityAt(int elapsedMs);
    static qreal sheenOffsetAt(int elapsedMs);

    bool isAnimating() const;
    qreal glowOpacity() const { return glowOpacity_; }
    // Absent while still.
    std::optional<qreal> sheenOffset() const { return sheenOffset_; }
    // The logo image when the branding names one that loads; otherwise the letter is drawn.
    const QImage& logo() const { return logo_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followMotionPreference();
    void setGlowOpacity(qreal opacity);

    VaultProductConfiguration::Branding branding_;
    QPointer<MotionPreference> motion_;
    QImage logo_;
    QGraphicsDropShadowEffect* glow_;
    QVariantAnimation* glowAnimation_;
    QVariantAnimation* sheenAnimation_;
    qreal glowOpacity_ = stillGlowOpacity;
    std::optional<qreal> sheenOffset_;
};

} // namespace hortel
