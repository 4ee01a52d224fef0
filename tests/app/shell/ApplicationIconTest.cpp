#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace hortel {
namespace {

// The scalable icon that launchers draw at 48 to 256 pixels is the shipped 32-pixel icon's picture: drawn at
// 32 pixels, every pixel matches it closely.
TEST(ApplicationIcon, TheScalableIconIsTheShippedIconsPicture) {
    QSvgRenderer scalable(QStringLiteral(":/shipped/hortel-logo.svg"));
    ASSERT_TRUE(scalable.isValid());
    EXPECT_EQ(scalable.viewBox(), QRect(0, 0, 32, 32));
    const QImage shipped = QImage(QStringLiteral(":/shipped/hortel-logo.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shipped.size(), QSize(32, 32));
    QImage drawn(shipped.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    scalable.render(&painter);
    painter.end();
    int worst = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb a = shipped.pixel(x, y);
            const QRgb b = drawn.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    EXPECT_LE(worst, 8);
}

} // namespace
} // namespace hortel
