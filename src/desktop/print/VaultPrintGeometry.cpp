#include "print/VaultPrintGeometry.h"

#include <QPageSize>
#include <QRectF>

namespace hortel {

VaultPrintGeometry VaultPrintGeometry::standard() {
    return {1.0, QSizeF(595.28, 841.89), QMarginsF(36, 36, 36, 36)};
}

namespace {

// Qt keeps page sizes in points as whole numbers; millimetres keep A4's 595.28 x 841.89 points exact.
constexpr double pointsPerMillimetre = 72.0 / 25.4;

} // namespace

VaultPrintGeometry VaultPrintGeometry::of(const QPageLayout& layout) {
    return {1.0, layout.fullRect(QPageLayout::Millimeter).size() * pointsPerMillimetre,
            layout.margins(QPageLayout::Point)};
}

QPageLayout VaultPrintGeometry::pageLayout() const {
    const QPageSize size(paper / pointsPerMillimetre, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(size, QPageLayout::Portrait, margins, QPageLayout::Point);
}

} // namespace hortel
