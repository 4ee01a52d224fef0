/*
 * Shows one list of vault entries under a title and count, with a stacked widget switching between
 * a centred notice and a card list. show() fills the labels, hands the entries to the model and
 * picks the page. Activating or clicking a card emits entryChosen with the model's entry for that
 * row, and the back button emits backRequested.
 */
#include "window/EntryListPage.h"

#include "style/Controls.h"
#include "style/SymbolIcon.h"
#include "style/TextStyle.h"
#include "views/EntryCardDelegate.h"
#include "views/EntryCountText.h"
#include "views/EntryListModel.h"
#include "views/ViewColors.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace hortel {

namespace {

// Every label on this page starts empty with its font set; show() supplies the text.
QLabel* emptyLabel(const QFont& font, QWidget* parent) {
    return plainLabel(QString(), font, parent);
}

} // namespace

// The initialiser list relies on the members' declaration order: notice_ is parented to content_,
// and the notice labels to notice_, so those must already exist.
EntryListPage::EntryListPage(QWidget* parent)
    : QWidget(parent), title_(emptyLabel(systemFont(34, QFont::Bold), this)), count_(emptyLabel(systemFont(17), this)),
      content_(new QStackedWidget(this)), notice_(new QWidget(content_)),
      noticeTitle_(emptyLabel(textFont(TextStyle::title2), notice_)),
      noticeText_(emptyLabel(textFont(TextStyle::body), notice_)), noticeSymbol_(emptyLabel({}, notice_)),
      list_(new QListView(content_)), model_(new EntryListModel(this)) {
    setObjectName(QStringLiteral("vault.entryList"));
    auto* back = new QPushButton(symbolIcon(u"chevron.left"), QStringLiteral("Zurück zur Übersicht"), this);
    back->setObjectName(QStringLiteral("entryList.back"));
    back->setFont(systemFont(16, QFont::Medium));
    back->setMinimumHeight(34);
    title_->setObjectName(QStringLiteral("entryList.title"));
    title_->setWordWrap(true);
    count_->setObjectName(QStringLiteral("entryList.count"));
    useSecondaryColor(count_);

    noticeTitle_->setObjectName(QStringLiteral("entryList.noticeTitle"));
    // The title label already has the title2 font; it is set again with bold weight.
    QFont noticeTitleFont = textFont(TextStyle::title2);
    noticeTitleFont.setWeight(QFont::Bold);
    noticeTitle_->setFont(noticeTitleFont);
    noticeText_->setObjectName(QStringLiteral("entryList.noticeText"));
    useSecondaryColor(noticeText_);
    // The stretches above and below centre the symbol, title and text vertically.
    auto* noticeLayout = new QVBoxLayout(notice_);
    noticeLayout->addStretch();
    for (QLabel* label : {noticeSymbol_, noticeTitle_, noticeText_})
        noticeLayout->addWidget(label, 0, Qt::AlignHCenter);
    noticeLayout->addStretch();

    list_->setObjectName(QStringLiteral("entryList.cards"));
    list_->setModel(model_);
    list_->setItemDelegate(new EntryCardDelegate(list_));
    // All cards share one size, so the view need not measure every row.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setMouseTracking(true);
    // The viewport paints no background of its own, so the page's background shows behind the
    // cards.
    list_->viewport()->setAutoFillBackground(false);
    list_->setCursor(Qt::PointingHandCursor);
    // The notice is added first, so it is the page shown until show() picks one.
    content_->addWidget(notice_);
    content_->addWidget(list_);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(title_);
    header->addWidget(count_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);
    layout->addWidget(back, 0, Qt::AlignLeft);
    layout->addLayout(header);
    // Stretch factor 1: the cards or the notice take all the height left after the back button and
    // header.
    layout->addWidget(content_, 1);

    connect(back, &QPushButton::clicked, this, &EntryListPage::backRequested);
    // A click or Return/Space on a card opens it.
    connect(list_, &QListView::activated, this,
            [this](const QModelIndex& index) { emit entryChosen(model_->entryAt(index.row())); });
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { emit entryChosen(model_->entryAt(index.row())); });
}

void EntryListPage::show(const QString& title, QList<VaultEntry> entries, const QString& searchTerm) {
    title_->setText(title);
    // The count and the emptiness are read before the entries are moved into the model, because
    // the moved-from list is not used afterwards.
    count_->setText(entryCountText(entries.size()));
    const bool empty = entries.isEmpty();
    model_->setEntries(std::move(entries));
    if (empty) {
        // An empty list with a search term reads as no matches, otherwise as an empty section, and
        // each case has its own text and symbol.
        const bool searching = !searchTerm.isEmpty();
        noticeTitle_->setText(searching ? QStringLiteral("Keine Treffer") : QStringLiteral("Noch keine Einträge"));
        noticeText_->setText(searching ? QStringLiteral("Versuche einen anderen Suchbegriff.")
                                       : QStringLiteral("Lege über „Eintrag“ einen neuen Datensatz an."));
        noticeSymbol_->setPixmap(
            symbolIcon(searching ? u"magnifyingglass" : u"key.fill", secondaryColor(palette())).pixmap(48, 48));
        content_->setCurrentWidget(notice_);
    } else {
        content_->setCurrentWidget(list_);
    }
}

QString EntryListPage::title() const {
    return title_->text();
}

QString EntryListPage::countText() const {
    return count_->text();
}

QString EntryListPage::noticeTitle() const {
    // Checks the stack's current page, so the notice text left from an earlier empty list is not
    // returned while cards are shown.
    return content_->currentWidget() == notice_ ? noticeTitle_->text() : QString();
}

} // namespace hortel
