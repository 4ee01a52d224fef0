/*
 * Builds the vault's overview page in a vertically scrolling area. The page has a header card with
 * the brand mark, headings, folder and entry counts and the all-entries button. Below it is a
 * folder section with either an empty-state text or a grid of folder tiles. The content column's
 * width is capped. setContent rebuilds the tiles and counts on each call. arrangeSummary runs
 * after setContent and on each resize, and switches the summary row between side by side and
 * stacked to suit the width left. Clicks surface as the selected and newFolderRequested signals.
 */
#include "views/VaultOverview.h"

#include "style/BrandingColors.h"
#include "style/Controls.h"
#include "style/SymbolIcon.h"
#include "style/TextStyle.h"
#include "views/EntryCountText.h"
#include "views/FolderTileGrid.h"
#include "views/HortelBrandMark.h"
#include "views/OverviewFolderTile.h"
#include "views/ViewColors.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace hortel {

namespace {

// The header's rounded card: an orange wash over the primary colour with an orange edge.
class HeaderCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(card, 20, 20);
        // The wash runs diagonally from 16 % orange at the top left to a faint primary tint at the
        // bottom right.
        QLinearGradient wash(card.topLeft(), card.bottomRight());
        QColor orange = standardOrange();
        orange.setAlphaF(0.16f);
        wash.setColorAt(0, orange);
        wash.setColorAt(1, primaryColor(palette(), 0.045));
        painter.fillPath(shape, wash);
        // The same orange, raised to 22 % alpha, draws the edge.
        orange.setAlphaF(0.22f);
        painter.setPen(QPen(orange, 1));
        painter.drawPath(shape);
    }
};

// Shared style for the page's two action buttons: symbol icon, size-16 medium text, at least 34
// pixels tall.
QPushButton* largeButton(const QString& text, const QString& symbol, QWidget* parent) {
    auto* button = new QPushButton(symbolIcon(symbol), text, parent);
    button->setFont(systemFont(16, QFont::Medium));
    button->setMinimumHeight(34);
    return button;
}

// Wraps an existing label with a 15-pixel symbol on its left; the label is re-parented into the
// box, so the caller's pointer to it stays valid. parent must not be null, since its palette
// colours the symbol.
QWidget* iconLabel(const QString& symbol, QLabel* text, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* icon = new QLabel(box);
    icon->setPixmap(symbolIcon(symbol, secondaryColor(parent->palette())).pixmap(15, 15));
    layout->addWidget(icon);
    text->setParent(box);
    layout->addWidget(text);
    return box;
}

} // namespace

QString VaultOverview::folderCountText(qint64 count) {
    // No singular form: 1 gives "1 Ordner".
    return QString::number(count) + QStringLiteral(" Ordner");
}

VaultOverview::VaultOverview(const VaultProductConfiguration& product, MotionPreference& motion, QWidget* parent)
    : QScrollArea(parent), product_(product) {
    setObjectName(QStringLiteral("vault.overview"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport stays unfilled, like the canvas below, so what lies behind the scroll area
    // shows through.
    viewport()->setAutoFillBackground(false);

    auto* canvas = new QWidget;
    column_ = new QWidget(canvas);
    // The column stops growing at maximumColumnWidth, and the canvas's box layout keeps 28-pixel
    // margins around it.
    column_->setMaximumWidth(maximumColumnWidth);
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(28, 28, 28, 28);
    centring->addWidget(column_);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(26);

    // Header card.
    auto* header = new HeaderCard(column_);
    header->setObjectName(QStringLiteral("overview.header"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(23, 23, 23, 23);
    headerLayout->setSpacing(17);
    auto* brandRow = new QHBoxLayout;
    brandRow->setSpacing(15);
    brandRow->addWidget(new HortelBrandMark(product.branding(), motion, header));
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* displayName =
        useSecondaryColor(plainLabel(product.branding().displayName, systemFont(15, QFont::DemiBold), header));
    displayName->setWordWrap(true);
    names->addWidget(displayName);
    auto* heading = plainLabel(QStringLiteral("Deine Hortelübersicht"), systemFont(36, QFont::Bold), header);
    heading->setAccessibleDescription(QStringLiteral("Überschrift"));
    heading->setWordWrap(true);
    names->addWidget(heading);
    brandRow->addLayout(names, 1);
    headerLayout->addLayout(brandRow);
    headerLayout->addWidget(useSecondaryColor(
        plainLabel(QStringLiteral("Öffne einen Ordner oder zeige alle Einträge an."), systemFont(17), header)));

    summaryRow_ = new QWidget(header);
    // A QBoxLayout rather than a fixed row, so arrangeSummary can switch its direction.
    summaryLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, summaryRow_);
    summaryLayout_->setContentsMargins(0, 0, 0, 0);
    auto* summary = new QWidget(summaryRow_);
    summary->setObjectName(QStringLiteral("overview.summary"));
    auto* summaryItems = new QHBoxLayout(summary);
    summaryItems->setContentsMargins(0, 0, 0, 0);
    summaryItems->setSpacing(14);
    // Both count labels start empty and are filled by setContent.
    folderCount_ = useSecondaryColor(plainLabel({}, systemFont(15, QFont::Medium), summary));
    folderCount_->setObjectName(QStringLiteral("overview.folderCount"));
    entryCount_ = useSecondaryColor(plainLabel({}, systemFont(15, QFont::Medium), summary));
    entryCount_->setObjectName(QStringLiteral("overview.entryCount"));
    summaryItems->addWidget(iconLabel(QStringLiteral("folder"), folderCount_, summary));
    summaryItems->addWidget(iconLabel(QStringLiteral("key"), entryCount_, summary));
    allEntries_ = largeButton(QStringLiteral("Alle Einträge"), QStringLiteral("list.bullet"), summaryRow_);
    allEntries_->setObjectName(QStringLiteral("overview.allEntries"));
    allEntries_->setDefault(true);
    // These lines match the row branch of arrangeSummary, which treats this starting state as
    // already in a row.
    summaryLayout_->setSpacing(18);
    summaryLayout_->addWidget(summary);
    summaryLayout_->addStretch();
    summaryLayout_->addWidget(allEntries_);
    headerLayout->addWidget(summaryRow_);
    columnLayout->addWidget(header);

    // Folder section.
    auto* sectionHead = new QHBoxLayout;
    sectionHead->addWidget(plainLabel(QStringLiteral("Meine Ordner"), systemFont(24, QFont::Bold), column_));
    sectionHead->addStretch();
    auto* newFolder = largeButton(QStringLiteral("Neuer Ordner"), QStringLiteral("folder.badge.plus"), column_);
    newFolder->setObjectName(QStringLiteral("overview.newFolder"));
    sectionHead->addWidget(newFolder);
    auto* section = new QVBoxLayout;
    section->setSpacing(14);
    section->addLayout(sectionHead);
    emptyText_ = useSecondaryColor(plainLabel(QStringLiteral("Hier erscheinen deine Ordner, sobald du einen anlegst."),
                                              textFont(TextStyle::body), column_));
    emptyText_->setObjectName(QStringLiteral("overview.noFolders"));
    emptyText_->setContentsMargins(0, 12, 0, 12);
    section->addWidget(emptyText_);
    grid_ = new FolderTileGrid(column_);
    grid_->setObjectName(QStringLiteral("overview.folders"));
    section->addWidget(grid_);
    columnLayout->addLayout(section);
    // The trailing stretch keeps the sections at the top when the page is taller than its content.
    columnLayout->addStretch();
    setWidget(canvas);
    // setWidget() turns the fill back on, which would hide the window's watermark behind the page.
    canvas->setAutoFillBackground(false);

    // The all-entries button selects the whole list; each folder tile emits its own selection,
    // wired in setContent.
    connect(allEntries_, &QPushButton::clicked, this, [this] { emit selected(SidebarSelection::allEntries()); });
    connect(newFolder, &QPushButton::clicked, this, &VaultOverview::newFolderRequested);
}

void VaultOverview::setContent(const QList<Folder>& folders, const QHash<QUuid, int>& folderCounts, qint64 entryCount) {
    folderCount_->setText(folderCountText(folders.size()));
    entryCount_->setText(entryCountText(entryCount));
    QList<QWidget*> tiles;
    const QColor accent = accentColor(product_.branding());
    for (const Folder& folder : folders) {
        // A folder missing from folderCounts shows 0 entries; the tile starts without a parent
        // until setTiles adopts it and deletes the previous tiles.
        auto* tile = new OverviewFolderTile(folder.name, folderCounts.value(folder.id, 0), accent);
        // The id is copied out so the lambda captures a value rather than a reference into the
        // list.
        const QUuid id = folder.id;
        connect(tile, &OverviewFolderTile::clicked, this, [this, id] { emit selected(SidebarSelection::folder(id)); });
        tiles << tile;
    }
    grid_->setTiles(tiles);
    // Exactly one of the empty-state text and the grid is shown.
    emptyText_->setVisible(folders.isEmpty());
    grid_->setVisible(!folders.isEmpty());
    // Re-checked here because the counts' text, and so the summary's width, has just changed.
    arrangeSummary();
}

bool VaultOverview::summaryInRow() const {
    return summaryLayout_->direction() == QBoxLayout::LeftToRight;
}

void VaultOverview::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    arrangeSummary();
}

void VaultOverview::arrangeSummary() {
    // The row needs the summary, a gap of at least 12 and the button side by side.
    QWidget* summary = summaryLayout_->itemAt(0)->widget();
    // Preferred widths, for example 240 + 12 + 150 = 402, must fit the space inside the header.
    const int rowWidth = summary->sizeHint().width() + 12 + allEntries_->sizeHint().width();
    // The available width is the viewport less the canvas margins, capped at the column maximum,
    // less the header card's 23-pixel margins; a 600-pixel viewport gives min(544, max) - 46 = 498
    // when the cap is larger.
    const int available = qMin(viewport()->width() - 2 * 28, maximumColumnWidth) - 2 * 23;
    const bool row = rowWidth <= available;
    // Nothing is rebuilt when the arrangement already matches, so repeated resizes cost little.
    if (row == summaryInRow())
        return;
    // Rebuild the items: a row keeps the button at the trailing edge, a column puts it below.
    while (summaryLayout_->count() > 0)
        delete summaryLayout_->takeAt(0);
    summaryLayout_->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    summaryLayout_->setSpacing(row ? 18 : 12);
    if (row) {
        summaryLayout_->addWidget(summary);
        summaryLayout_->addStretch();
        summaryLayout_->addWidget(allEntries_);
    } else {
        // When stacked, both keep their preferred width and align left instead of spreading across
        // the column.
        summaryLayout_->addWidget(summary, 0, Qt::AlignLeft);
        summaryLayout_->addWidget(allEntries_, 0, Qt::AlignLeft);
    }
}

} // namespace hortel
