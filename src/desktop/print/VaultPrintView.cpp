/*
 * Turns the decrypted vault into printable pages and paints them. The constructor formats the text
 * only while the session is current. preparePages checks the geometry, wraps each paragraph with
 * its own QTextLayout, packs the lines onto pages, and checks that each page continues exactly
 * where the last one ended. draw and drawPage both paint through paintPage. Each entry point calls
 * validateSession, which wipes the view for good once the session has changed. failLayout wipes
 * the view in the same way and reports at most once.
 */
#include "print/VaultPrintView.h"

#include "print/VaultPrintFormatter.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>

#include <cmath>

namespace hortel {

namespace {

// Points added after each line's height; the gap after a page's last line is taken off again when
// the used height is computed.
constexpr double lineSpacing = 3.0;
// Tolerance in points, so a line that ends at 696.005 in a 696-high container still counts as
// fitting.
constexpr double fitSlack = 0.01;

bool finite(double value) {
    return std::isfinite(value);
}

// Whether the rectangle lies inside (0, 0, size), allowing for rounding.
bool fits(const QRectF& rect, const QSizeF& size) {
    // Right and bottom are checked too, because x and width can each be finite while their sum
    // overflows to infinity.
    const double values[] = {rect.x(), rect.y(), rect.width(), rect.height(), rect.right(), rect.bottom()};
    for (const double value : values) {
        if (!finite(value))
            return false;
    }
    return rect.width() >= 0 && rect.height() >= 0 && rect.left() >= -fitSlack && rect.top() >= -fitSlack &&
           rect.right() <= size.width() + fitSlack && rect.bottom() <= size.height() + fitSlack;
}

QFont sizedFont(int pixels) {
    QFont font = QGuiApplication::font();
    // Pixels are points here: the painter maps one unit to one point on every device.
    font.setPixelSize(pixels);
    // Outlines are not snapped to a device's pixel grid, so the measured widths do not depend on
    // the printer's resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Overwrites the characters of a text this object owns alone, then drops it.
void wipe(QString& text) {
    // On a shared buffer, data() would first detach, so the fill would only overwrite a fresh
    // copy; in that case the text is just dropped.
    if (text.isDetached() && !text.isEmpty())
        std::fill(text.data(), text.data() + text.size(), QChar());
    text = QString();
}

} // namespace

QFont VaultPrintView::bodyFont() {
    return sizedFont(12);
}

QFont VaultPrintView::marginFont() {
    return sizedFont(10);
}

VaultPrintView::VaultPrintView(const VaultPayload& payload, std::function<bool()> isCurrentSession,
                               std::function<void()> onFailure, const VaultProductConfiguration::Branding& branding)
    : isCurrentSession_(std::move(isCurrentSession)), onFailure_(std::move(onFailure)), branding_(branding) {
    // When the session is no longer current, the view starts out invalidated with an empty text,
    // and every later entry point returns at once.
    if (isCurrentSession_())
        text_ = VaultPrintFormatter::string(payload, branding_);
    else
        invalidated_ = true;
}

VaultPrintView::~VaultPrintView() {
    invalidate();
}

QString VaultPrintView::footerText(int page, int count) {
    return QStringLiteral("Seite %1 von %2").arg(page).arg(count);
}

// Once invalidated_ is set it is never cleared, so a later true from the session check cannot
// revive the view.
bool VaultPrintView::validateSession() {
    if (!invalidated_ && isCurrentSession_())
        return true;
    invalidate();
    return false;
}

void VaultPrintView::dropPages() {
    pages_.clear();
    paragraphs_.clear();
}

void VaultPrintView::invalidate() {
    invalidated_ = true;
    dropPages();
    wipe(text_);
    pageSize_ = QSizeF();
    frame_ = QRectF();
}

// The early return and the invalidate() below make any second call a no-op. layoutFailed_ and the
// report happen only while the session is still current; otherwise the failure is just a wipe.
void VaultPrintView::failLayout() {
    if (invalidated_)
        return;
    const bool current = isCurrentSession_();
    layoutFailed_ = current;
    invalidate();
    if (current && onFailure_)
        onFailure_();
}

void VaultPrintView::preparePages(const VaultPrintGeometry& geometry) {
    if (!validateSession())
        return;
    const QMarginsF& margins = geometry.margins;
    const double marginValues[] = {margins.left(), margins.right(), margins.top(), margins.bottom()};
    // Scaling and paper sides must be finite and positive, and margins finite and at least zero,
    // before anything is divided by scaling.
    bool usable = finite(geometry.scaling) && geometry.scaling > 0 && finite(geometry.paper.width()) &&
                  geometry.paper.width() > 0 && finite(geometry.paper.height()) && geometry.paper.height() > 0;
    for (const double margin : marginValues)
        usable = usable && finite(margin) && margin >= 0;
    if (!usable)
        return failLayout();

    // Example: paper 595×842, margins 36 on every side, scaling 1. Width is 523 and height 770,
    // the body is 770−25−25=720, and the container is 499×696 after the 12-point inset on each
    // side.
    const double width = (geometry.paper.width() - margins.left() - margins.right()) / geometry.scaling;
    const double height = (geometry.paper.height() - margins.top() - margins.bottom()) / geometry.scaling;
    const double body = height - headingHeight - footerHeight;
    const QSizeF container(width - 2 * inkInset, body - 2 * inkInset);

    const QFont font = bodyFont();
    const QFontMetricsF header(marginFont());
    const QSizeF headerSize(header.horizontalAdvance(branding_.displayName), header.height());
    // The container must hold at least one body line, and the product name must fit across the
    // width and within the heading band.
    if (!finite(width) || !finite(height) || width <= 0 || !finite(container.width()) || container.width() <= 0 ||
        !finite(container.height()) || container.height() < QFontMetricsF(font).lineSpacing() ||
        headerSize.width() > width || headerSize.height() > headingHeight)
        return failLayout();

    // The same page size with pages already laid out keeps them, so paginationCount_ counts only
    // real paginations.
    if (pageSize_ == QSizeF(width, height) && !pages_.empty())
        return;
    dropPages();
    pageSize_ = QSizeF(width, height);
    ++paginationCount_;

    // Every paragraph wrapped by character at the container's width.
    QTextOption option;
    // Wrapping anywhere cuts even a run with no break opportunity at the container width.
    option.setWrapMode(QTextOption::WrapAnywhere);
    const QStringList paragraphTexts = text_.split(QLatin1Char('\n'));
    std::vector<qsizetype> paragraphStarts;
    qsizetype offset = 0;
    for (const QString& paragraphText : paragraphTexts) {
        auto layout = std::make_unique<QTextLayout>(paragraphText, font);
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(container.width());
            // Every line sits at the layout's origin; where it is placed comes from the y that
            // each page records in its Line entries.
            line.setPosition(QPointF(0, 0));
        }
        layout->endLayout();
        paragraphs_.push_back(std::move(layout));
        paragraphStarts.push_back(offset);
        // The +1 counts the '\n' that split removed, so each start is an offset into text_. For
        // "ab\ncd" the starts are 0 and 3.
        offset += paragraphText.size() + 1;
    }
    // This is the number of QChars in text_. An empty text gives zero, so no page is made and the
    // total check below fails the layout.
    const qsizetype glyphs = text_.size();

    // Lines go onto a page while they fit its height; a page that takes no line cannot continue the text.
    qsizetype next = 0;
    std::size_t paragraph = 0;
    int lineIndex = 0;
    // Maps a paragraph and line to the offset of that line's first character in text_.
    const auto lineStart = [&](std::size_t p, int l) {
        return paragraphStarts[p] + paragraphs_[p]->lineAt(l).textStart();
    };
    while (next < glyphs) {
        // Checked once per page, so a long pagination stops as soon as the session ends.
        if (!validateSession())
            return;
        Page page;
        double y = 0;
        double usedWidth = 0;
        while (paragraph < paragraphs_.size()) {
            const QTextLine line = paragraphs_[paragraph]->lineAt(lineIndex);
            // The line that would overflow ends this page and becomes the first line of the next.
            if (y + line.height() > container.height() + fitSlack)
                break;
            page.lines.push_back({int(paragraph), lineIndex, y});
            usedWidth = std::max(usedWidth, line.naturalTextWidth());
            y += line.height() + lineSpacing;
            if (++lineIndex == paragraphs_[paragraph]->lineCount()) {
                ++paragraph;
                lineIndex = 0;
            }
        }
        // The page ends where the first unplaced line starts, or at the end of the text once every
        // paragraph is placed.
        const qsizetype end = paragraph < paragraphs_.size() ? lineStart(paragraph, lineIndex) : glyphs;
        page.range = {page.lines.empty() ? next : lineStart(page.lines.front().paragraph, page.lines.front().line),
                      end - next};
        const double usedHeight = page.lines.empty() ? 0 : y - lineSpacing;
        const QRectF used(0, 0, usedWidth, usedHeight);
        // A page with no line means a single line taller than the container; without this check
        // the loop would never advance. Each page must also start at next and advance it.
        if (page.lines.empty() || page.range.start != next || page.range.length <= 0 || page.range.start > glyphs ||
            page.range.length > glyphs - page.range.start || !fits(used, container) ||
            !fits(used.translated(inkInset, inkInset), QSizeF(width, body)))
            return failLayout();
        next = page.range.start + page.range.length;
        pages_.push_back(std::move(page));
    }

    const int count = pageCount();
    const double total = height * count;
    // next == glyphs confirms that every character was placed on some page.
    if (!finite(total) || total <= 0 || next != glyphs)
        return failLayout();
    const QFontMetricsF footer(marginFont());
    for (int page = 1; page <= count; ++page) {
        // Every page number is measured, since the footer text changes width with its digits; the
        // footer has footerHeight−5 points below a 5-point gap.
        if (footer.horizontalAdvance(footerText(page, count)) > width || footer.height() > footerHeight - 5)
            return failLayout();
    }
    // All pages stacked: for example, 3 pages of height 770 give a frame 2310 high.
    frame_ = QRectF(0, 0, width, total);
}

int VaultPrintView::knowsPageRange(const VaultPrintGeometry& geometry) {
    if (!validateSession())
        return 0;
    preparePages(geometry);
    return pageCount();
}

QRectF VaultPrintView::rectForPage(int page) {
    if (!validateSession() || page < 1 || page > pageCount())
        return QRectF();
    // Example: page 2 with height 770 starts at y 770.
    return QRectF(0, (page - 1) * pageSize_.height(), pageSize_.width(), pageSize_.height());
}

void VaultPrintView::draw(QPainter& painter, const QRectF& dirty) {
    if (!validateSession())
        return;
    // The whole dirty area is whitened first; pages that do not meet it are skipped below.
    painter.fillRect(dirty, Qt::white);
    const int count = pageCount();
    for (int index = 0; index < count; ++index) {
        if (!validateSession())
            return;
        const QRectF strip = rectForPage(index + 1);
        if (!strip.intersects(dirty))
            continue;
        painter.save();
        painter.translate(strip.topLeft());
        paintPage(painter, index);
        painter.restore();
    }
}

bool VaultPrintView::drawPage(QPainter& painter, int page) {
    if (!validateSession() || page < 1 || page > pageCount())
        return false;
    painter.fillRect(QRectF(QPointF(), pageSize_), Qt::white);
    paintPage(painter, page - 1);
    return true;
}

void VaultPrintView::paintPage(QPainter& painter, int index) {
    const QRectF page(QPointF(), pageSize_);
    painter.save();
    // Nothing of a page may reach the margins or a neighbouring page.
    painter.setClipRect(page, Qt::IntersectClip);
    painter.setPen(Qt::black);
    painter.setFont(marginFont());
    painter.drawText(QRectF(0, 0, page.width(), headingHeight), Qt::AlignLeft | Qt::AlignTop, branding_.displayName);
    // The body starts below the heading, inset by inkInset, matching the translated rectangle that
    // preparePages checked against the body.
    const QPointF origin(inkInset, headingHeight + inkInset);
    for (const Line& line : pages_[std::size_t(index)].lines)
        paragraphs_[std::size_t(line.paragraph)]->lineAt(line.line).draw(&painter, origin + QPointF(0, line.y));
    painter.setFont(marginFont());
    // The footer fills the bottom band, 5 points below its top edge.
    painter.drawText(QRectF(0, page.bottom() - footerHeight + 5, page.width(), footerHeight - 5),
                     Qt::AlignLeft | Qt::AlignTop, footerText(index + 1, pageCount()));
    painter.restore();
}

// Listed in page order, one range per laid-out page.
QList<VaultPrintView::PageRange> VaultPrintView::laidOutRanges() const {
    QList<PageRange> ranges;
    for (const Page& page : pages_)
        ranges << page.range;
    return ranges;
}

} // namespace hortel
