#pragma once

#include <QSizeF>
#include <QWidget>

namespace hortel {

// The large, faint, tilted key behind the vault window's detail pane. Its owner sizes it to the pane and keeps
// it below the pane's content; it takes no clicks, no focus and no accessible name.
class VaultWatermark final : public QWidget {
    Q_OBJECT

public:
    explicit VaultWatermark(QWidget* parent = nullptr);

    // The symbol's edge in a space of the given size: min(480, 0.55 × width, 0.8 × height), never negative.
    static qreal symbolSize(QSizeF space);
    static qreal opacity(bool dark) { return dark ? 0.075 : 0.055; }
    // Dark when the palette's window is darker than its text.
    static bool isDark(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace hortel
