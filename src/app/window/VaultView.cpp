/*
 * Builds the unlocked vault window: a splitter with the sidebar beside a detail column that stacks
 * the toolbar, an optional notice, the fingerprint prompt, the page area and the status footer.
 * Store signals drive refresh, showStatus and showFingerprintPrompt. The sidebar, overview, entry
 * list and search field all lead into setSelection or showPage, which read the store again each
 * time. Sheets that edit data open through presentEditing, which takes the store's editing token
 * with pauseEditing; the sheet host's dismissed signal reaches sheetDismissed, which hands it back
 * through resumeEditing. A session change or a hide that is not spontaneous runs
 * clearPresentedState, which closes the sheets and returns the token.
 */
#include "window/VaultView.h"

#include "shell/DiduvOvavNotice.h"
#include "shell/VaultStatusFooter.h"
#include "store/VaultStore.h"
#include "style/Controls.h"
#include "style/SymbolIcon.h"
#include "style/TextStyle.h"
#include "style/VaultWatermark.h"
#include "views/MotionPreference.h"
#include "views/VaultOverview.h"
#include "window/EntryListPage.h"
#include "window/VaultActionsMenu.h"
#include "window/VaultSidebar.h"
#include "window/VaultWindowState.h"
#include "window/WindowSheets.h"

#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace hortel {

// Uses the shared PortalMotionPreference as the motion setting.
VaultView::VaultView(VaultStore& store, const VaultProductConfiguration& product, QWidget* parent)
    : VaultView(store, product, PortalMotionPreference::shared(), parent) {}

// Members initialise in declaration order, so splitter_ exists before the sidebar is parented to
// it. The widgets made here without a parent are adopted when they are added to a layout or to the
// stack below. The sheet builder only runs when a sheet opens, so it can read the finished window.
VaultView::VaultView(VaultStore& store, const VaultProductConfiguration& product, MotionPreference& motion,
                     QWidget* parent)
    : QWidget(parent), store_(store), product_(product), motion_(motion), splitter_(new QSplitter(this)),
      sidebar_(new VaultSidebar(product, motion, splitter_)), toolbar_(new QToolBar), search_(new QLineEdit),
      pages_(new QStackedWidget), overview_(new VaultOverview(product, motion)), entryList_(new EntryListPage),
      footer_(new VaultStatusFooter), fingerprintPrompt_(plainLabel(QString(), textFont(TextStyle::callout), nullptr)),
      sheets_(
          new WindowSheetHost(*this, [this](WindowSheet sheet, QWidget*) { return makeWindowSheet(sheet, *this); })) {
    setObjectName(QStringLiteral("vault.window"));

    auto* detail = new QWidget(splitter_);
    detail->setObjectName(QStringLiteral("vault.detail"));
    // The toolbar is filled before the detail layout takes it.
    buildToolbar();
    pages_->addWidget(overview_);
    pages_->addWidget(entryList_);
    // The pages lie over the watermark, which fills their whole area.
    pageArea_ = new QWidget(detail);
    // The watermark is created first and is not in the layout, so eventFilter sizes it and keeps
    // it below pages_.
    watermark_ = new VaultWatermark(pageArea_);
    auto* pageLayout = new QVBoxLayout(pageArea_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(pages_);
    // Resizes of the page area reach eventFilter, which stretches the watermark to match.
    pageArea_->installEventFilter(this);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    detailLayout->addWidget(toolbar_);
    // The notice appears only for the demo product.
    if (product_.isDemo())
        detailLayout->addWidget(new DiduvOvavNotice(detail));
    // Setting up fingerprint unlock asks for a finger, and no system dialog does it: the window does.
    fingerprintPrompt_->setObjectName(QStringLiteral("vault.fingerprintPrompt"));
    fingerprintPrompt_->setWordWrap(true);
    fingerprintPrompt_->setContentsMargins(12, 12, 12, 12);
    // Together with autoFill, this paints the prompt as a band in the palette's alternate base
    // colour.
    fingerprintPrompt_->setBackgroundRole(QPalette::AlternateBase);
    fingerprintPrompt_->setAutoFillBackground(true);
    detailLayout->addWidget(fingerprintPrompt_);
    // Stretch 1 gives all spare height to the page area; toolbar, prompt and footer keep their
    // natural height.
    detailLayout->addWidget(pageArea_, 1);
    detailLayout->addWidget(footer_);

    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail);
    // Stretch 0 for the sidebar and 1 for the detail pane, so widening the window only widens the
    // detail pane.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setCollapsible(1, false);
    // Asks for 248 for the sidebar and 1000 for the detail pane; the splitter scales these to its
    // real width.
    splitter_->setSizes({248, 1000});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    connect(sidebar_, &VaultSidebar::homeRequested, this, &VaultView::goToOverview);
    connect(sidebar_, &VaultSidebar::selected, this, &VaultView::setSelection);
    connect(sidebar_, &VaultSidebar::editFolderRequested, this, &VaultView::editFolder);
    connect(sidebar_, &VaultSidebar::deleteFolderRequested, this, &VaultView::deleteFolder);
    connect(overview_, &VaultOverview::selected, this, &VaultView::setSelection);
    connect(overview_, &VaultOverview::newFolderRequested, this, &VaultView::openNewFolder);
    connect(entryList_, &EntryListPage::backRequested, this, &VaultView::goToOverview);
    connect(entryList_, &EntryListPage::entryChosen, this, &VaultView::openEntry);
    // Each keystroke derives the page again: any non-blank term with the overview selected
    // switches to the entry list titled "Suchergebnisse".
    connect(search_, &QLineEdit::textChanged, this, &VaultView::showPage);
    connect(sheets_, &WindowSheetHost::dismissed, this, &VaultView::sheetDismissed);

    connect(&store_, &VaultStore::vaultChanged, this, &VaultView::refresh);
    // A new session closes the open sheets and returns the editing token.
    connect(&store_, &VaultStore::sessionIDChanged, this, &VaultView::clearPresentedState);
    // The details show the ended session's texts; they go with it at once.
    connect(&store_, &VaultStore::sessionIDChanged, footer_, &VaultStatusFooter::closeDetails);
    // All three status signals lead to the same slot, which reads every status afresh.
    for (const auto changed :
         {&VaultStore::syncStatusChanged, &VaultStore::backupStatusChanged, &VaultStore::errorMessageChanged})
        connect(&store_, changed, this, &VaultView::showStatus);
    connect(&store_, &VaultStore::biometricPromptChanged, this, &VaultView::showFingerprintPrompt);

    // Seeded with the current folders, so the first folderListChanged finds no change and leaves
    // the selection as it is.
    shownFolders_ = store_.vault().folders;
    // The store signals report only later changes, so the first content is read here.
    refresh();
    showStatus();
    showFingerprintPrompt();
}

VaultView::~VaultView() {
    // The sheets close with the window without running their dismissal against a window being destroyed.
    delete sheets_;
    // clearPresentedState returns early on a null sheets_, so a call to it after this line does
    // nothing.
    sheets_ = nullptr;
}

void VaultView::buildToolbar() {
    toolbar_->setObjectName(QStringLiteral("vault.toolbar"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setMovable(false);
    search_->setObjectName(QStringLiteral("vault.search"));
    search_->setAccessibleName(QStringLiteral("Einträge suchen"));
    search_->setPlaceholderText(QStringLiteral("Einträge suchen"));
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(280);
    // The magnifying glass sits inside the field, before the text.
    search_->addAction(symbolIcon(u"magnifyingglass"), QLineEdit::LeadingPosition);

    // The expanding spacer pushes every item added after it to the right-hand end.
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    QAction* newFolder = toolbar_->addAction(symbolIcon(u"folder.badge.plus"), QStringLiteral("Ordner"));
    newFolder->setObjectName(QStringLiteral("toolbar.newFolder"));
    connect(newFolder, &QAction::triggered, this, &VaultView::openNewFolder);
    editFolderAction_ = toolbar_->addAction(symbolIcon(u"pencil"), QStringLiteral("Ordner bearbeiten"));
    editFolderAction_->setObjectName(QStringLiteral("toolbar.editFolder"));
    connect(editFolderAction_, &QAction::triggered, this, &VaultView::openFolderEditor);
    QAction* newEntry = toolbar_->addAction(symbolIcon(u"plus"), QStringLiteral("Eintrag"));
    newEntry->setObjectName(QStringLiteral("toolbar.newEntry"));
    connect(newEntry, &QAction::triggered, this, &VaultView::openNewEntry);
    // A toolbar makes its buttons unfocusable; these three are reachable with Tab, so a new entry or folder
    // needs no mouse.
    for (QAction* action : {newFolder, editFolderAction_, newEntry})
        toolbar_->widgetForAction(action)->setFocusPolicy(Qt::TabFocus);

    // InstantPopup opens the menu on a plain click, with no separate arrow.
    actionsButton_ = new QToolButton(toolbar_);
    actionsButton_->setObjectName(QStringLiteral("toolbar.actions"));
    actionsButton_->setAccessibleName(QStringLiteral("Aktionen"));
    actionsButton_->setIcon(symbolIcon(u"ellipsis.circle"));
    actionsButton_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(actionsButton_);
    menu->setObjectName(QStringLiteral("vault.actionsMenu"));
    // Filled when it opens, so every item follows the store as it stands.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // The two callbacks let the menu open the Touch ID help and find the top-level QWindow,
        // which stays null until the native window exists.
        fillActionsMenu(
            *menu, store_, product_,
            {[this] { openFingerprintHelp(); }, [this] { return window() ? window()->windowHandle() : nullptr; }});
    });
    actionsButton_->setMenu(menu);
    toolbar_->addWidget(actionsButton_);
    // Added last, so the search field sits right of the actions button.
    toolbar_->addWidget(search_);
}

QMenu* VaultView::actionsMenu() const {
    QMenu* menu = actionsButton_->menu();
    // Emitting aboutToShow runs the filling lambda from buildToolbar without showing the menu, so
    // callers see the items for the store as it stands.
    emit menu->aboutToShow();
    return menu;
}

// --- State ---

void VaultView::setSelection(const SidebarSelection& selection) {
    selection_ = selection;
    // showPage also passes the selection to the sidebar, which keeps the list in step when the
    // change comes from the overview or an operation.
    showPage();
}

QString VaultView::query() const {
    return search_->text();
}

void VaultView::setQuery(const QString& query) {
    search_->setText(query);
}

bool VaultView::isSearchPresented() const {
    // The field counts as presented exactly while it has keyboard focus.
    return search_->hasFocus();
}

void VaultView::setNewFolderName(const QString& name) {
    newFolderName_ = name;
}

QString VaultView::searchTerm() const {
    return hortel::searchTerm(query());
}

QList<VaultEntry> VaultView::visibleEntries() const {
    // The store filters by selection and trimmed term; a blank query filters by selection alone.
    return store_.entriesForSidebar(selection_, searchTerm());
}

QList<Folder> VaultView::sortedFolders() const {
    return hortel::sortedFolders(store_.vault().folders);
}

std::optional<QUuid> VaultView::selectedFolderID() const {
    // Null for any non-folder selection and for a folder that has since been deleted.
    return hortel::selectedFolderID(selection_, store_.vault().folders);
}

QHash<QUuid, int> VaultView::folderCounts() const {
    return store_.folderEntryCounts();
}

QString VaultView::entryListTitle() const {
    return hortel::entryListTitle(selection_, store_.vault().folders);
}

// --- Showing ---

QWidget* VaultView::page() const {
    return pages_->currentWidget();
}

void VaultView::refresh() {
    // Runs first, so a selection of a vanished folder has already fallen back before the sidebar
    // and page are shown.
    folderListChanged();
    sidebar_->setFolders(sortedFolders());
    showPage();
}

void VaultView::folderListChanged() {
    const QList<Folder>& folders = store_.vault().folders;
    // Only a changed folder list can remove the selected folder, so an unchanged list needs no
    // check.
    if (folders == shownFolders_)
        return;
    shownFolders_ = folders;
    // Example: the selected folder is deleted through a sync; it is no longer in folders, so the
    // window shows all entries instead of an empty folder.
    if (selection_.kind() == SidebarSelection::Kind::folder && !hortel::selectedFolderID(selection_, folders))
        selection_ = SidebarSelection::allEntries();
}

void VaultView::showPage() {
    sidebar_->setSelection(selection_);
    // Editing a folder is offered only while an existing folder is selected.
    editFolderAction_->setVisible(selectedFolderID().has_value());
    const QString term = searchTerm();
    // A query of blanks trims to an empty term, so the overview stays; any real term over the
    // overview shows search results.
    if (selection_.kind() == SidebarSelection::Kind::overview && term.isEmpty()) {
        // The overview gets the sorted folders, an entry count per folder ID and the total number
        // of entries.
        overview_->setContent(sortedFolders(), folderCounts(), store_.vault().entries.size());
        pages_->setCurrentWidget(overview_);
    } else {
        entryList_->show(entryListTitle(), visibleEntries(), term);
        pages_->setCurrentWidget(entryList_);
    }
}

void VaultView::showFingerprintPrompt() {
    const std::optional<QString>& prompt = store_.biometricPrompt();
    // With no prompt the label gets empty text and hides; a prompt that is an empty string still
    // shows the label.
    fingerprintPrompt_->setText(prompt.value_or(QString()));
    fingerprintPrompt_->setVisible(prompt.has_value());
}

void VaultView::showStatus() {
    // The CloudKit availability slot is filled only when the store uses CloudKit and stays empty
    // otherwise.
    footer_->setTexts({store_.syncStatus(),
                       store_.usesCloudKit() ? std::optional(store_.cloudKitAvailabilityStatus()) : std::nullopt,
                       store_.backupStatus(), store_.errorMessage()});
}

// --- Operations ---

void VaultView::goToOverview() {
    // Clearing emits textChanged, so showPage runs once with the old selection before setSelection
    // shows the overview.
    search_->clear();
    search_->clearFocus();
    setSelection(SidebarSelection::overview());
}

void VaultView::pauseEditing() {
    // The window holds at most one token; a second call while one is held does nothing.
    if (!editingToken_)
        editingToken_ = store_.beginEditing();
}

void VaultView::resumeEditing() {
    if (!editingToken_)
        return;
    const QUuid token = *editingToken_;
    // The member is cleared before the store is told, so a call that reaches resumeEditing again
    // while endEditing runs finds no token.
    editingToken_.reset();
    store_.endEditing(token);
}

void VaultView::clearPresentedState() {
    // Null once the destructor has run, when there are no sheets left to close.
    if (!sheets_)
        return;
    quickView_.reset();
    // The Touch ID help is left out and stays open. Each dismissal reports through sheetDismissed,
    // which already returns the token.
    for (const WindowSheet sheet :
         {WindowSheet::entryDetail, WindowSheet::newEntry, WindowSheet::newFolder, WindowSheet::folderEditor})
        sheets_->dismiss(sheet);
    // Clearing the text emits textChanged and shows the page again.
    search_->clearFocus();
    search_->clear();
    newFolderName_.clear();
    // Returns a token still held with no editing sheet open.
    resumeEditing();
}

void VaultView::closeNewFolder() {
    newFolderName_.clear();
    sheets_->dismiss(WindowSheet::newFolder);
}

void VaultView::createFolder() {
    // When the store refuses the name, the sheet stays open and the draft name is kept.
    if (store_.createFolder(newFolderName_))
        closeNewFolder();
}

void VaultView::presentEditing(WindowSheet sheet) {
    // The token is taken before the sheet is built. When the sheet is already open, present
    // returns true and the token is already held.
    pauseEditing();
    // A false result means the builder made no dialog (for example the folder editor with no
    // folder selected), so no dismissal will come and the token is returned here.
    if (!sheets_->present(sheet))
        sheetDismissed(sheet);
}

void VaultView::openNewFolder() {
    presentEditing(WindowSheet::newFolder);
}

void VaultView::openFolderEditor() {
    presentEditing(WindowSheet::folderEditor);
}

void VaultView::openNewEntry() {
    presentEditing(WindowSheet::newEntry);
}

void VaultView::openEntry(const VaultEntry& entry) {
    // A card chosen twice in a row (click and activation) opens its sheet once.
    if (quickView_ && quickView_->id == entry.id && sheets_->isPresented(WindowSheet::entryDetail))
        return;
    // Held before the old sheet is replaced, so the replacement never runs without a token.
    pauseEditing();
    // Set before the sheet is built, because entryDetailSheet reads quickView.
    quickView_ = entry;
    // The token stays with the window while one sheet takes the other's place.
    if (!sheets_->reopen(WindowSheet::entryDetail))
        sheetDismissed(WindowSheet::entryDetail);
}

void VaultView::openFingerprintHelp() {
    // Takes no editing token; sheetDismissed likewise returns none for this sheet.
    sheets_->present(WindowSheet::fingerprintHelp);
}

void VaultView::editFolder(const QUuid& folderID) {
    pauseEditing();
    // The folder editor is built for selectedFolderID, so the selection must name this folder
    // before the sheet opens.
    setSelection(SidebarSelection::folder(folderID));
    presentEditing(WindowSheet::folderEditor);
}

void VaultView::deleteFolder(const QUuid& folderID) {
    // Only a folder the store actually deleted moves the selection away.
    if (store_.deleteFolder(folderID))
        setSelection(SidebarSelection::allEntries());
}

void VaultView::sheetDismissed(WindowSheet sheet) {
    // The help sheet never took a token, so closing it must not return the one an editing sheet
    // holds.
    if (sheet == WindowSheet::fingerprintHelp)
        return;
    if (sheet == WindowSheet::entryDetail)
        quickView_.reset();
    resumeEditing();
}

bool VaultView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pageArea_ && event->type() == QEvent::Resize) {
        // The watermark covers the whole page area and is put below the pages on every resize.
        watermark_->setGeometry(pageArea_->rect());
        watermark_->lower();
    }
    // The event is passed on, so the page area still handles its resize.
    return QWidget::eventFilter(watched, event);
}

void VaultView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The footer takes its colours when it is given its texts.
    if (event->type() == QEvent::PaletteChange)
        showStatus();
}

void VaultView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window going away closes what it had open and returns its token; a minimised window keeps both.
    if (!event->spontaneous())
        clearPresentedState();
}

} // namespace hortel
