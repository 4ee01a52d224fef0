#pragma once

#include <QMarginsF>
#include <QPageLayout>
#include <QSizeF>

namespace hortel {

// The print settings a printout is laid out for, in points.
struct VaultPrintGeometry {
    double scaling = 1.0;
    QSizeF paper;
    QMarginsF margins;

    // The settings of every printout: A4 portrait with 36-point margins, unscaled.
    static VaultPrintGeometry standard();
    // The settings a printer's page layout gives.
    static VaultPrintGeometry of(const QPageLayout& layout);
    QPageLayout pageLayout() const;

    friend bool operator==(const VaultPrintGeometry&, const VaultPrintGeometry&) = default;
};

} // namespace hortel
