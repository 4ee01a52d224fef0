#pragma once

#include "config/VaultProductConfiguration.h"
#include "model/VaultPayload.h"
#include "print/VaultPrintGeometry.h"

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace hortel {

// The whole-vault printout cut into pages, each with the product's name on top and "Seite n von N" below. It
// fails closed: every entry point first asks whether the session that made it is still current and wipes the
// text the moment it is not, and print settings that do not allow a complete, legible printout wipe it too and
// report once. Page coordinates are points; page n is the strip ((n - 1) * H, n * H) of the page height H.
class VaultPrintView {
public:
    // The character range of the text laid out on one page.
    struct PageRange {
        qsizetype start = 0;
        qsizetype length = 0;
        friend bool operator==(const PageRange&, const PageRange&) = default;
    };

    static constexpr double headingHeight = 25;
    static constexpr double footerHeight = 25;
    static constexpr double inkInset = 12;

    // Loads the printout only while the session is current: otherwise the decrypted vault never enters the view.
    VaultPrintView(
        const VaultPayload& payload, std::function<bool()> isCurrentSession, std::function<void()> onFailure,
        const VaultProductConfiguration::Branding& branding = VaultProductConfiguration::Branding::morvane());
    ~VaultPrintView();

    VaultPrintView(const VaultPrintView&) = delete;
    VaultPrintView& operator=(const VaultPrintView&) = delete;

    // Paginates for the settings, unless the pages for this page size exist already.
    void preparePages(const VaultPrintGeometry& geometry);
    // Paginates when needed and answers the number of pages; zero once wiped.
    int knowsPageRange(const VaultPrintGeometry& geometry);
    // Page n's strip, counted from 1; the empty rectangle for any other number.
    QRectF rectForPage(int page);
    // Draws the pages that meet `dirty`, on a painter whose units are points, each clipped to its strip.
    void draw(QPainter& painter, const QRectF& dirty);
    // Draws page n (counted from 1) alone, its top left corner at the painter's origin and clipped to the page;
    // false, drawing nothing, once wiped or for any other number.
    bool drawPage(QPainter& painter, int page);
    // Empties the text and drops every page; final.
    void invalidate();

    const QString& plaintext() const { return text_; }
    int pageCount() const { return int(pages_.size()); }
    QList<PageRange> laidOutRanges() const;
    QSizeF pageSize() const { return pageSize_; }
    QRectF frame() const { return frame_; }
    bool layoutFailed() const { return layoutFailed_; }
    bool isInvalidated() const { return invalidated_; }
    // How often the text was cut into pages, for tests of "once per page size".
    int paginationCount() const { return paginationCount_; }

    static QFont bodyFont();
    static QFont marginFont();

private:
    struct Line {
        int paragraph;
        int line;
        double y;
    };
    struct Page {
        PageRange range;
        std::vector<Line> lines;
    };

    bool validateSession();
    void failLayout();
    // Header, lines and footer of the page at the given index, at the origin, inside the page only.
    void paintPage(QPainter& painter, int index);
    void dropPages();
    static QString footerText(int page, int count);

    std::function<bool()> isCurrentSession_;
    std::function<void()> onFailure_;
    QString text_;
    std::vector<std::unique_ptr<QTextLayout>> paragraphs_;
    std::vector<Page> pages_;
    QSizeF pageSize_;
    QRectF frame_;
    bool invalidated_ = false;
    VaultProductConfiguration::Branding branding_;
    bool layoutFailed_ = false;
    int paginationCount_ = 0;
};

} // namespace hortel
