/*
 * Tests symbolIcon, which turns a system image name into an icon: each name in usedNames must
 * paint something, and the unknown names tested (wrong case, padding, paths, the licence file)
 * give a null icon. An icon given a colour paints only that colour, and one without a colour
 * paints the palette's window-text colour for its mode at paint time. paintedColours renders an
 * icon at 48 by 48 and collects its distinct fully opaque colours, which is how the colour tests
 * see what was drawn.
 */
#include "style/SymbolIcon.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

namespace hortel {
namespace {

// Every system image name the views use.
const char* const usedNames[] = {
    "building.columns.fill",
    "chevron.left",
    "chevron.right",
    "ellipsis.circle",
    "exclamationmark.triangle.fill",
    "folder",
    "folder.badge.plus",
    "folder.fill",
    "info.circle",
    "key",
    "key.fill",
    "key.horizontal.fill",
    "list.bullet",
    "lock.fill",
    "lock.shield.fill",
    "magnifyingglass",
    "pencil",
    "plus",
    "square.grid.2x2.fill",
    "tray",
};

// The colours of the pixels an icon paints, ignoring the anti-aliased edge.
QList<QRgb> paintedColours(const QIcon& icon, QIcon::Mode mode = QIcon::Normal) {
    // Converting to ARGB32 gives pixel() one known format, whatever the pixmap's own format is.
    const QImage image = icon.pixmap(QSize(48, 48), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    QList<QRgb> colours;
    // Only alpha 255 counts, so blended edge pixels add no extra shades; each colour appears once,
    // in first-seen order.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255 && !colours.contains(image.pixel(x, y)))
                colours.append(image.pixel(x, y));
    return colours;
}

TEST(SymbolIcon, EveryUsedNameDrawsAnIcon) {
    for (const char* name : usedNames) {
        SCOPED_TRACE(name);
        const QIcon icon = symbolIcon(QString::fromLatin1(name));
        // ASSERT ends the whole test at the first null icon, since painting a null icon would tell
        // nothing more.
        ASSERT_FALSE(icon.isNull());
        EXPECT_FALSE(paintedColours(icon).isEmpty());
    }
}

TEST(SymbolIcon, UnknownNamesGiveANullIcon) {
    // Lookup is exact: "lock" is no prefix match, case and a trailing space matter, resource paths
    // do not resolve, and the licence lying beside the icons is not a name.
    for (const char* name : {"", "lock", "Lock.fill", "lock.fill ", "doc.on.doc", "LICENSE", "../symbols/lock.fill",
                             "/symbols/lock.fill"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(symbolIcon(QString::fromLatin1(name)).isNull());
    }
}

TEST(SymbolIcon, DrawsInTheGivenColour) {
    const QList<QRgb> colours = paintedColours(symbolIcon(u"exclamationmark.triangle.fill", QColor(Qt::red)));
    // With an explicit colour the filled triangle paints just pure red, one entry in the list.
    EXPECT_EQ(colours, QList<QRgb>{qRgb(255, 0, 0)});
}

// An icon without a colour of its own follows the palette at paint time: drawn black on a dark window it would
// vanish.
TEST(SymbolIcon, FollowsThePaletteWhenItChanges) {
    // The application palette is put back before the expectations, so the dark palette never
    // outlives this test.
    const QPalette original = QApplication::palette();
    const QIcon icon = symbolIcon(u"lock.fill");
    QPalette dark = original;
    dark.setColor(QPalette::Active, QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(90, 90, 90));
    QApplication::setPalette(dark);
    // The icon was made before the switch, so these pixmaps show it reads the palette when
    // painted: the Active colour for Normal, the Disabled colour for Disabled.
    const QList<QRgb> normal = paintedColours(icon);
    const QList<QRgb> disabled = paintedColours(icon, QIcon::Disabled);
    QApplication::setPalette(original);
    EXPECT_EQ(normal, QList<QRgb>{qRgb(240, 240, 240)});
    EXPECT_EQ(disabled, QList<QRgb>{qRgb(90, 90, 90)});
}

TEST(SymbolIcon, ShipsTheIconPackagesLicence) {
    // The licence lives in the resources under :/symbols, next to the icons.
    QFile licence(QStringLiteral(":/symbols/LICENSE"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    EXPECT_TRUE(licence.readAll().startsWith("MIT License"));
}

} // namespace
} // namespace hortel
