/*
 * Maps each text style to a pixel size and weight in the one fixed family, and sets the body style
 * as the application's font.
 */
#include "style/TextStyle.h"

#include <QApplication>

namespace hortel {

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font(QString::fromLatin1(fontFamily));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont textFont(TextStyle style) {
    struct Metrics {
        int pixelSize;
        QFont::Weight weight;
    };
    // Sizes run from 26 for largeTitle down to 10 for caption; only headline is bold.
    const Metrics metrics = [style]() -> Metrics {
        switch (style) {
        case TextStyle::largeTitle:
            return {26, QFont::Normal};
        case TextStyle::title2:
            return {17, QFont::Normal};
        case TextStyle::title3:
            return {15, QFont::Normal};
        case TextStyle::headline:
            return {13, QFont::Bold};
        case TextStyle::body:
            return {13, QFont::Normal};
        case TextStyle::callout:
            return {12, QFont::Normal};
        case TextStyle::subheadline:
            return {11, QFont::Normal};
        case TextStyle::caption:
            return {10, QFont::Normal};
        }
        // A value outside the enum gets the body metrics, 13 pixels normal.
        return {13, QFont::Normal};
    }();
    return systemFont(metrics.pixelSize, metrics.weight);
}

void applyApplicationFont() {
    QApplication::setFont(textFont(TextStyle::body));
}

} // namespace hortel
