#pragma once

#include <QAbstractButton>
#include <QColor>

namespace hortel {

// One folder in the overview's grid: its symbol in the accent colour, its name (two lines at most) and its
// entry count, on a rounded card that lights up while the pointer rests on it. Clicking it is the overview's
// business.
class OverviewFolderTile final : public QAbstractButton {
    Q_OBJECT

public:
    OverviewFolderTile(const QString& name, qint64 count, const QColor& accent, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    QString countText() const;
    bool isHovering() const { return hovering_; }
    // The card's fill and border for the hover state.
    QColor fillColor() const;
    QColor borderColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void setHovering(bool hovering);

    QString name_;
    qint64 count_;
    QColor accent_;
    bool hovering_ = false;
};

} // namespace hortel
