/*
 * Exercises VaultPrintView, which lays the formatted vault text out on pages and paints them.
 * knowsPageRange(geometry) paginates and returns the page count, and pageSize, rectForPage, frame,
 * laidOutRanges, drawPage and draw then read that layout. The view is given a callback that asks
 * whether the session is still current and another that it calls on a failure. ViewUnderTest wires
 * both callbacks to fields that the tests flip and count. The tests cover page geometry, the
 * rejection of unusable settings, silence once the session has ended, reuse of a layout for the
 * same page size, gap-free page ranges, and painting that stays inside one page.
 */
#include "print/VaultPrintView.h"

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>

namespace hortel {
namespace {

// Builds unfiled entries titled with the given prefix plus their index, each with its own password
// and all with one shared date.
VaultPayload sampleVault(int entries, const QString& title = QStringLiteral("Eintrag")) {
    VaultPayload payload;
    for (int i = 0; i < entries; ++i) {
        VaultEntry entry;
        entry.title = title + QString::number(i);
        entry.password = QStringLiteral("geheim-%1").arg(i);
        entry.updatedAt = QDateTime(QDate(2024, 1, 1), QTime(), Qt::UTC);
        payload.entries << entry;
    }
    return payload;
}

// A view over a session the test ends at will; counts the failures it reports.
struct ViewUnderTest {
    // The callbacks capture this and read current and failures only when they are called. view is
    // declared after both because members are initialized in declaration order, and the view may
    // ask about the session while it is being built.
    explicit ViewUnderTest(
        const VaultPayload& payload = sampleVault(3),
        const VaultProductConfiguration::Branding& branding = VaultProductConfiguration::Branding::morvane())
        : view(
              payload, [this] { return current; }, [this] { ++failures; }, branding) {}

    bool current = true;
    int failures = 0;
    VaultPrintView view;
};

// Returns A4 in points, 595.28 by 841.89, with 36-point margins unless other margins are given.
VaultPrintGeometry a4(QMarginsF margins = QMarginsF(36, 36, 36, 36), double scaling = 1.0) {
    return {scaling, QSizeF(595.28, 841.89), margins};
}

TEST(VaultPrintView, StandardA4GivesThePageAndContainerSizes) {
    ViewUnderTest subject;
    ASSERT_EQ(subject.view.knowsPageRange(VaultPrintGeometry::standard()), 1);
    // The page is the paper less the margins: 595.28 - 72 = 523.28 wide and 841.89 - 72 = 769.89
    // high.
    EXPECT_NEAR(subject.view.pageSize().width(), 523.28, 1e-9);
    EXPECT_NEAR(subject.view.pageSize().height(), 769.89, 1e-9);
    EXPECT_EQ(subject.view.rectForPage(1), QRectF(0, 0, subject.view.pageSize().width(), 769.89));
    EXPECT_EQ(subject.view.frame().size(), subject.view.pageSize());
    EXPECT_EQ(subject.failures, 0);
}

TEST(VaultPrintView, UnusablePrintSettingsWipeTheTextAndReportOnce) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each geometry is unusable in its own way. For example, "no room for one line" still leaves
    // 841.89 - 400 - 360 = 81.89 points of height, and the view rejects even that.
    const struct {
        const char* name;
        VaultPrintGeometry geometry;
    } cases[] = {
        {"zero scaling", a4(QMarginsF(36, 36, 36, 36), 0)},
        {"negative margin", a4(QMarginsF(-1, 36, 36, 36))},
        {"margin not a number", a4(QMarginsF(nan, 36, 36, 36))},
        {"margins leave no width", a4(QMarginsF(300, 36, 300, 36))},
        {"no room for one line", a4(QMarginsF(36, 400, 36, 360))},
        {"paper of no width", {1.0, QSizeF(0, 841.89), QMarginsF()}},
        {"scaling leaves no width", a4(QMarginsF(36, 36, 36, 36), 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewUnderTest subject;
        // A failed layout returns 0 pages, reports once through the failure callback, and empties
        // both the text and the frame.
        EXPECT_EQ(subject.view.knowsPageRange(c.geometry), 0);
        EXPECT_EQ(subject.failures, 1);
        EXPECT_TRUE(subject.view.layoutFailed());
        EXPECT_TRUE(subject.view.plaintext().isEmpty());
        EXPECT_EQ(subject.view.frame(), QRectF());
        // Final: the standard settings no longer give pages, and nothing more is reported.
        EXPECT_EQ(subject.view.knowsPageRange(VaultPrintGeometry::standard()), 0);
        EXPECT_EQ(subject.failures, 1);
    }
}

TEST(VaultPrintView, ADisplayNameWiderThanThePageFails) {
    VaultProductConfiguration::Branding branding = VaultProductConfiguration::Branding::morvane();
    // Four hundred W characters cannot fit in the 523.28-point standard width, so the display name
    // alone makes the layout fail.
    branding.displayName = QString(400, QLatin1Char('W'));
    ViewUnderTest subject(sampleVault(1), branding);
    EXPECT_EQ(subject.view.knowsPageRange(VaultPrintGeometry::standard()), 0);
    EXPECT_EQ(subject.failures, 1);
}

TEST(VaultPrintView, AnEndedSessionWipesSilently) {
    ViewUnderTest before;
    before.current = false;
    // Once the session has ended the view returns 0 and drops its text. layoutFailed stays false
    // and nothing is reported, which tells an ended session apart from a bad layout.
    EXPECT_EQ(before.view.knowsPageRange(VaultPrintGeometry::standard()), 0);
    EXPECT_EQ(before.failures, 0);
    EXPECT_FALSE(before.view.layoutFailed());
    EXPECT_TRUE(before.view.plaintext().isEmpty());

    // A failure after the session ended is not reported either.
    ViewUnderTest after;
    after.current = false;
    // The negative margin would normally fail and be reported, but the ended session keeps the
    // view silent.
    after.view.preparePages(a4(QMarginsF(-5, 0, 0, 0)));
    EXPECT_EQ(after.failures, 0);
}

TEST(VaultPrintView, AViewMadeAfterTheSessionEndedNeverHoldsTheVault) {
    bool current = false;
    // No failure callback is given here. The session is checked while the view is built, so making
    // the session current later does not bring the text back.
    VaultPrintView view(
        sampleVault(2), [&] { return current; }, nullptr);
    current = true;
    EXPECT_TRUE(view.plaintext().isEmpty());
    EXPECT_EQ(view.knowsPageRange(VaultPrintGeometry::standard()), 0);
}

TEST(VaultPrintView, PaginatesOncePerPageSize) {
    ViewUnderTest subject(sampleVault(200));
    const int pages = subject.view.knowsPageRange(VaultPrintGeometry::standard());
    EXPECT_GT(pages, 5);
    // Asking again with the same geometry reuses the layout, so paginationCount stays at 1. A
    // Letter page of 612 by 792 is laid out anew.
    EXPECT_EQ(subject.view.knowsPageRange(VaultPrintGeometry::standard()), pages);
    EXPECT_EQ(subject.view.paginationCount(), 1);

    const VaultPrintGeometry letter{1.0, QSizeF(612, 792), QMarginsF(36, 36, 36, 36)};
    EXPECT_GT(subject.view.knowsPageRange(letter), 0);
    EXPECT_EQ(subject.view.paginationCount(), 2);
}

TEST(VaultPrintView, PagesCoverTheTextWithoutGapOrOverlap) {
    // A title without any space must wrap by character rather than leave its page.
    ViewUnderTest subject(sampleVault(40, QString(3000, QLatin1Char('X'))));
    const int pages = subject.view.knowsPageRange(VaultPrintGeometry::standard());
    ASSERT_GT(pages, 1);
    qsizetype next = 0;
    for (const VaultPrintView::PageRange& range : subject.view.laidOutRanges()) {
        // The ranges must start at 0, follow each other without gaps and never be empty, and
        // together they must end exactly at the size of the text.
        EXPECT_EQ(range.start, next);
        EXPECT_GT(range.length, 0);
        next = range.start + range.length;
    }
    EXPECT_EQ(next, subject.view.plaintext().size());
    // The frame stacks the pages vertically, one page height each.
    EXPECT_EQ(subject.view.frame().height(), pages * subject.view.pageSize().height());
}

TEST(VaultPrintView, PageRectanglesExistOnlyForItsPages) {
    ViewUnderTest subject;
    ASSERT_EQ(subject.view.knowsPageRange(VaultPrintGeometry::standard()), 1);
    // Page numbers start at 1. Page 0, negative numbers and numbers past the count all give an
    // empty rectangle.
    for (const int page : {0, -1, 2})
        EXPECT_EQ(subject.view.rectForPage(page), QRectF()) << page;
}

TEST(VaultPrintView, DrawsOnePageByItsNumberWithinItsOwnRectangle) {
    ViewUnderTest subject(sampleVault(60));
    const int count = subject.view.knowsPageRange(VaultPrintGeometry::standard());
    ASSERT_GT(count, 2);
    const QSizeF page = subject.view.pageSize();
    // The page in the middle of a larger canvas: everything around it must stay untouched.
    const int border = 20;
    // The canvas is the page plus a 20-pixel transparent border on every side, and the painter is
    // shifted by that border.
    QImage image((page + QSizeF(2 * border, 2 * border)).toSize(), QImage::Format_ARGB32);
    const auto drawn = [&](int number) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(border, border);
        return subject.view.drawPage(painter, number);
    };
    const auto inkOutsideThePage = [&] {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!QRectF(QPointF(border, border), page).contains(x + 0.5, y + 0.5) && qAlpha(image.pixel(x, y)))
                    return true;
        return false;
    };
    for (const int number : {1, 2, count}) {
        ASSERT_TRUE(drawn(number)) << number;
        EXPECT_FALSE(inkOutsideThePage()) << number;
    }
    // Page 0 and the page after the last are refused. Once the session has ended, every page is
    // refused and the canvas stays untouched.
    for (const int number : {0, count + 1})
        EXPECT_FALSE(drawn(number)) << number;
    subject.current = false;
    EXPECT_FALSE(drawn(1));
    EXPECT_EQ(image.pixel(border + 5, border + 5), QColor(Qt::transparent).rgba());
}

TEST(VaultPrintView, DrawsNothingOnceTheSessionEnded) {
    ViewUnderTest subject;
    ASSERT_EQ(subject.view.knowsPageRange(VaultPrintGeometry::standard()), 1);
    const QRectF page = subject.view.rectForPage(1);
    QImage image(page.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);

    subject.current = false;
    QPainter painter(&image);
    // draw paints nothing once the session has ended, and the view then reports no pages.
    subject.view.draw(painter, page);
    painter.end();
    EXPECT_EQ(image.pixel(5, 5), QColor(Qt::transparent).rgba());
    EXPECT_EQ(subject.view.pageCount(), 0);
}

// Page 1 of a printout with every kind of entry, for a person to look at.
TEST(VaultPrintView, DrawsASamplePageForAPersonToLookAt) {
    VaultPayload payload = sampleVault(2);
    Folder folder;
    folder.name = QStringLiteral("Banken");
    payload.folders << folder;
    VaultEntry bank;
    bank.kind = EntryKind::bankAccount;
    bank.folderID = folder.id;
    bank.title = QStringLiteral("Girokonto");
    bank.accountHolder = QStringLiteral("Erika Mustermann");
    bank.iban = QStringLiteral("DE02 1203 0000 0000 2020 51");
    bank.notes = QStringLiteral("PIN beim Bankberater\nzweite Zeile");
    payload.entries << bank;
    VaultEntry key;
    key.kind = EntryKind::secret;
    key.title = QStringLiteral("Signatur ") + QString(120, QLatin1Char('A'));
    payload.entries << key;
    ViewUnderTest subject(payload);
    ASSERT_GE(subject.view.knowsPageRange(VaultPrintGeometry::standard()), 1);

    const QRectF page = subject.view.rectForPage(1);
    // The page is rendered at twice its size, so the bands checked below, 25 points at the top and
    // 25 at the bottom, are each 50 pixels high. Non-white pixels in them show that a header and a
    // footer were drawn.
    QImage image((page.size() * 2).toSize(), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.scale(2, 2);
    subject.view.draw(painter, page);
    painter.end();
    // Ink in the header band and in the footer band.
    const auto inkIn = [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    return true;
        return false;
    };
    EXPECT_TRUE(inkIn(0, 2 * 25));
    EXPECT_TRUE(inkIn(image.height() - 2 * 25, image.height()));
    // The image is saved under HORTEL_SCREENSHOT_DIR, which is created if it is missing, so a
    // person can look at it.
    const QString folderPath = QStringLiteral(HORTEL_SCREENSHOT_DIR);
    QDir().mkpath(folderPath);
    EXPECT_TRUE(image.save(folderPath + QStringLiteral("/printout-page-1.png")));
}

} // namespace
} // namespace hortel
