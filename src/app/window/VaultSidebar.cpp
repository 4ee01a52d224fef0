/*
 * Builds the vault sidebar: a home card with the brand mark, then a list with three fixed rows,
 * the "Meine Ordner" header and one row per folder. Each selectable row stores its selection as
 * item data, which selectionOf reads back and rowFor uses to find rows. When the user changes the
 * current row, selected is emitted. setFolders and setSelection change the current row with
 * updating_ raised, so they emit nothing. Right-clicking a folder row opens a self-deleting menu
 * whose items emit edit or delete requests.
 */
#include "window/VaultSidebar.h"

#include "style/Controls.h"
#include "style/SymbolIcon.h"
#include "style/TextStyle.h"
#include "views/HortelBrandMark.h"
#include "views/ViewColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace hortel {

namespace {

// Custom item data roles above Qt::UserRole, so they do not collide with Qt's own roles.
enum Role { kindRole = Qt::UserRole + 1, folderRole };

// A button without bezel on a faint rounded card; its labels leave clicks to it.
class HomeButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Draws the whole button itself: a rounded fill of the text colour at 6% opacity, or 12% while
    // pressed, plus a one-pixel highlight ring while focused.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, primaryColor(palette(), isDown() ? 0.12 : 0.06));
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
            // Inset by half a pixel so the one-pixel pen falls on whole pixels inside the widget;
            // the radius shrinks by the same half pixel to stay concentric.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
        }
    }
};

// Stores the kind as an int and the folder id, the only data selectionOf reads back.
QListWidgetItem* row(const QString& text, const QString& symbol, const SidebarSelection& value) {
    auto* item = new QListWidgetItem(symbolIcon(symbol), text);
    item->setData(kindRole, int(value.kind()));
    item->setData(folderRole, value.folderID());
    item->setData(Qt::AccessibleTextRole, text);
    return item;
}

} // namespace

VaultSidebar::VaultSidebar(const VaultProductConfiguration& product, MotionPreference& motion, QWidget* parent)
    : QWidget(parent), home_(new HomeButton(this)), list_(new QListWidget(this)) {
    setObjectName(QStringLiteral("vault.sidebar"));
    setMinimumWidth(190);
    setMaximumWidth(320);

    const QString shortName = product.branding().shortName;
    home_->setObjectName(QStringLiteral("sidebarHome"));
    home_->setAccessibleName(shortName + QStringLiteral(" Startseite"));
    home_->setToolTip(QStringLiteral("Zur Ordnerübersicht"));
    home_->setCursor(Qt::PointingHandCursor);
    auto* homeLayout = new QHBoxLayout(home_);
    homeLayout->setContentsMargins(10, 10, 10, 10);
    homeLayout->setSpacing(11);
    homeLayout->addWidget(new HortelBrandMark(product.branding(), motion, home_));
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* name = new QLabel(shortName, home_);
    name->setTextFormat(Qt::PlainText);
    name->setFont(systemFont(17, QFont::DemiBold));
    auto* start = new QLabel(QStringLiteral("Startseite"), home_);
    start->setTextFormat(Qt::PlainText);
    start->setFont(systemFont(14));
    useSecondaryColor(start);
    for (QLabel* label : {name, start}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        names->addWidget(label);
    }
    homeLayout->addLayout(names);
    homeLayout->addStretch();
    // The brand mark's side plus the layout's 10-pixel top and bottom margins.
    home_->setMinimumHeight(HortelBrandMark::side + 20);

    list_->setObjectName(QStringLiteral("vault.sidebarList"));
    list_->setFont(systemFont(17));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setIconSize(QSize(18, 18));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setSpacing(2);
    list_->viewport()->setAutoFillBackground(false);
    list_->addItem(
        row(QStringLiteral("Übersicht"), QStringLiteral("square.grid.2x2.fill"), SidebarSelection::overview()));
    list_->addItem(row(QStringLiteral("Alle Einträge"), QStringLiteral("list.bullet"), SidebarSelection::allEntries()));
    list_->addItem(row(QStringLiteral("Ohne Ordner"), QStringLiteral("tray"), SidebarSelection::withoutFolder()));
    // The header is the fourth row, after the three fixed ones; sectionRow must name this index,
    // because setFolders and showSectionColour address the row by it.
    auto* section = new QListWidgetItem(QStringLiteral("Meine Ordner"));
    // With no flags the header cannot be selected, and because it has no kind data selectionOf
    // gives nothing for it.
    section->setFlags(Qt::NoItemFlags);
    section->setFont(systemFont(12, QFont::DemiBold));
    section->setSizeHint(QSize(0, 34));
    section->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
    list_->addItem(section);
    // The header's colour is set explicitly, so it does not follow the palette by itself;
    // changeEvent calls this again.
    showSectionColour();

    auto* homeBox = new QVBoxLayout;
    homeBox->setContentsMargins(12, 10, 12, 10);
    homeBox->addWidget(home_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(homeBox);
    layout->addWidget(divider);
    layout->addWidget(list_, 1);

    connect(home_, &QPushButton::clicked, this, &VaultSidebar::homeRequested);
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        // Changes made by setFolders and setSelection are not reported, and neither is a move to
        // the header or to no row.
        if (updating_)
            return;
        if (const auto value = selectionOf(current))
            emit selected(*value);
    });
    connect(list_, &QListWidget::customContextMenuRequested, this, &VaultSidebar::showFolderMenu);
}

std::optional<SidebarSelection> VaultSidebar::selectionOf(const QListWidgetItem* item) {
    if (!item || !item->data(kindRole).isValid())
        return std::nullopt;
    // An int that matches no kind falls out of the switch and gives nothing.
    switch (SidebarSelection::Kind(item->data(kindRole).toInt())) {
    case SidebarSelection::Kind::overview:
        return SidebarSelection::overview();
    case SidebarSelection::Kind::allEntries:
        return SidebarSelection::allEntries();
    case SidebarSelection::Kind::withoutFolder:
        return SidebarSelection::withoutFolder();
    case SidebarSelection::Kind::folder:
        return SidebarSelection::folder(item->data(folderRole).toUuid());
    }
    return std::nullopt;
}

QListWidgetItem* VaultSidebar::rowFor(const SidebarSelection& selection) const {
    // Searches every row in turn and returns nullptr when none matches, for example a folder that
    // is no longer listed.
    for (int index = 0; index < list_->count(); ++index)
        if (selectionOf(list_->item(index)) == selection)
            return list_->item(index);
    return nullptr;
}

void VaultSidebar::setFolders(const QList<Folder>& folders) {
    // The selection is kept by value because its row may be deleted below.
    const std::optional<SidebarSelection> current = selectionOf(list_->currentItem());
    updating_ = true;
    // Rows after the section header are the folders.
    while (list_->count() > sectionRow + 1)
        delete list_->takeItem(sectionRow + 1);
    for (const Folder& folder : folders)
        list_->addItem(row(folder.name, QStringLiteral("folder.fill"), SidebarSelection::folder(folder.id)));
    // If the selected folder is gone, no row becomes current. For example, with folder A selected,
    // setFolders with only B leaves no current row and emits nothing.
    list_->setCurrentItem(current ? rowFor(*current) : nullptr);
    updating_ = false;
}

void VaultSidebar::setSelection(const SidebarSelection& selection) {
    updating_ = true;
    QListWidgetItem* item = rowFor(selection);
    list_->setCurrentItem(item);
    // When no row matches, the list's selection is cleared as well as its current item.
    if (!item)
        list_->clearSelection();
    updating_ = false;
}

QMenu* VaultSidebar::folderMenu(const QUuid& folderID, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The menu deletes itself once closed, so the menus made on each right-click do not pile up.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Ordner bearbeiten")), &QAction::triggered, this,
            [this, folderID] { emit editFolderRequested(folderID); });
    QAction* remove = menu->addAction(QStringLiteral("Ordner löschen"));
    // Destructive: drawn in red where the style lets it.
    remove->setProperty("destructive", true);
    // The folder id is captured by value, so the request names the row that was right-clicked.
    connect(remove, &QAction::triggered, this, [this, folderID] { emit deleteFolderRequested(folderID); });
    return menu;
}

void VaultSidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // On a palette change, for example a switch to a dark palette, the header takes the new
    // secondary colour.
    if (event->type() == QEvent::PaletteChange)
        showSectionColour();
}

void VaultSidebar::showSectionColour() {
    list_->item(sectionRow)->setForeground(secondaryColor(palette()));
}

void VaultSidebar::showFolderMenu(const QPoint& position) {
    // The position is in viewport coordinates, which itemAt expects and which mapToGlobal converts
    // from the viewport.
    const std::optional<SidebarSelection> value = selectionOf(list_->itemAt(position));
    // Fixed rows and the header get no menu.
    if (!value || value->kind() != SidebarSelection::Kind::folder)
        return;
    folderMenu(value->folderID(), list_)->popup(list_->viewport()->mapToGlobal(position));
}

} // namespace hortel
