/*
 * Drives the VaultView over the seeded demo vault: pages, sidebar, toolbar, search, the new-folder
 * sheet, folder deletion, the actions menu, the footer and the fingerprint help sheet. Tests move
 * through the window by clicks, key presses and direct view calls, then check the selection, the
 * page shown, the sidebar rows and the number of edit tokens the store has handed out. Any sheet
 * that asks for editing holds exactly one token while open, and every way out of it, whether a
 * button, Escape, a lock or the window's reset, returns that token.
 */
#include "app/window/VaultViewFixture.h"

#include "biometric/VaultFingerprintHelp.h"
#include "shell/VaultStatusFooter.h"
#include "store/VaultStore.h"
#include "style/VaultWatermark.h"
#include "support/VaultStoreTestAccess.h"
#include "views/EntryListModel.h"
#include "views/FolderTileGrid.h"
#include "views/OverviewFolderTile.h"
#include "views/VaultOverview.h"
#include "window/EntryListPage.h"
#include "window/FingerprintHelpSheet.h"
#include "window/NewFolderSheet.h"
#include "window/VaultSidebar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace hortel {
namespace {

class VaultViewTest : public VaultViewFixture {
protected:
    // Reads the text of a named label; a missing label fails the lookup and then crashes the
    // dereference.
    QString label(const QString& name) const { return child<QLabel>(name)->text(); }
    // The window shows the overview when its current page is the overview widget.
    bool showsOverview() const { return view->page() == view->overview(); }
    QUuid sampleFolder() const { return store().vault().folders.first().id; }
    QPushButton* homeButton() const { return view->sidebar()->homeButton(); }
    qsizetype tokens() const { return VaultStoreTestAccess::editTokenCount(store()); }
};

// A fresh window selects the overview with no query, token or quick view; the seeded vault gives
// one folder tile holding three entries and five sidebar rows, and the footer shows the demo's
// status text.
TEST_F(VaultViewTest, AFreshWindowShowsTheOverviewWithTheVaultsCounts) {
    EXPECT_EQ(view->selection(), SidebarSelection::overview());
    EXPECT_TRUE(view->query().isEmpty());
    EXPECT_FALSE(view->editingToken());
    EXPECT_FALSE(view->quickView());
    ASSERT_TRUE(showsOverview());
    EXPECT_NE(view->findChild<QLabel*>(QStringLiteral("demo.safety-notice")), nullptr);
    EXPECT_EQ(label(QStringLiteral("overview.folderCount")), QStringLiteral("1 Ordner"));
    EXPECT_EQ(label(QStringLiteral("overview.entryCount")), QStringLiteral("3 Einträge"));
    const auto tiles = view->overview()->grid()->findChildren<OverviewFolderTile*>();
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles.first()->name(), QStringLiteral("Beispiele"));
    EXPECT_EQ(tiles.first()->countText(), QStringLiteral("3 Einträge"));
    EXPECT_EQ(sidebarRows(), (QStringList{"Übersicht", "Alle Einträge", "Ohne Ordner", "Meine Ordner", "Beispiele"}));
    EXPECT_EQ(homeButton()->accessibleName(), QStringLiteral("Hortel-Demo Startseite"));
    EXPECT_EQ(child<QWidget>(QStringLiteral("vault.statusFooter"))->isVisible(), true);
    EXPECT_EQ(label(QStringLiteral("sync.currentStatus")), QStringLiteral("Demo mit Beispieldaten."));
}

// The key is drawn behind the overview page, not covered by it: hiding the watermark changes the picture of
// the page's lower right, where the key lies.
TEST_F(VaultViewTest, TheWatermarkShowsThroughTheOverview) {
    view->resize(1400, 820);
    ASSERT_TRUE(showsOverview());
    auto* watermark = view->findChild<VaultWatermark*>();
    ASSERT_NE(watermark, nullptr);
    QCoreApplication::processEvents();
    const QImage with = view->grab().toImage();
    watermark->hide();
    const QImage without = view->grab().toImage();
    watermark->show();
    // The overview's rectangle in window coordinates is cut down to its lower-right quarter by
    // moving the top-left corner by half the width and half the height.
    const QRect keyArea = QRect(view->overview()->mapTo(view.get(), QPoint()), view->overview()->size())
                              .adjusted(view->overview()->width() / 2, view->overview()->height() / 2, 0, 0);
    int changed = 0;
    for (int y = keyArea.top(); y <= keyArea.bottom(); ++y)
        for (int x = keyArea.left(); x <= keyArea.right(); ++x)
            changed += with.pixel(x, y) != without.pixel(x, y);
    // More than one changed pixel in twenty across that quarter must show the watermark is
    // visible; in a 100 by 100 area that means more than 500 pixels.
    EXPECT_GT(changed, keyArea.width() * keyArea.height() / 20);
}

// Tab reaches each toolbar button, and Space on it opens its sheet: no mouse needed.
TEST_F(VaultViewTest, TheToolbarButtonsAreReachedWithTabAndOpenTheirSheets) {
    // The folder selection makes the edit-folder button visible, so all three buttons can be
    // reached by Tab.
    view->setSelection(SidebarSelection::folder(sampleFolder()));
    // The window must be active for key events to move focus.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const struct {
        const char* action;
        WindowSheet sheet;
    } cases[] = {
        {"toolbar.newFolder", WindowSheet::newFolder},
        {"toolbar.editFolder", WindowSheet::folderEditor},
        {"toolbar.newEntry", WindowSheet::newEntry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        QWidget* button = view->toolbar()->widgetForAction(child<QAction>(QString::fromLatin1(c.action)));
        ASSERT_NE(button, nullptr);
        view->searchField()->setFocus();
        // Starts from the search field each time and gives up after 60 presses, so an unreachable
        // button fails the assert instead of looping forever.
        for (int presses = 0; presses < 60 && QApplication::focusWidget() != button; ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_TRUE(view->sheets().isPresented(c.sheet));
        // Closes the opened sheet and returns its token, then makes the window active again for
        // the next case.
        view->clearPresentedState();
        QApplication::setActiveWindow(view.get());
    }
}

// Only a folder row shows the edit-folder action; the seeded vault has no entries without a
// folder, so that row shows the empty notice.
TEST_F(VaultViewTest, EverySidebarRowShowsItsTitleCountAndContent) {
    const struct {
        const char* row;
        const char* title;
        const char* count;
        const char* notice;
        bool editFolder;
    } cases[] = {
        {"Alle Einträge", "Alle Einträge", "3 Einträge", "", false},
        {"Ohne Ordner", "Ohne Ordner", "0 Einträge", "Noch keine Einträge", false},
        {"Beispiele", "Beispiele", "3 Einträge", "", true},
    };
    for (const auto& row : cases) {
        clickRow(QString::fromUtf8(row.row));
        ASSERT_EQ(view->page(), view->entryList()) << row.row;
        EXPECT_EQ(view->entryList()->title(), QString::fromUtf8(row.title)) << row.row;
        EXPECT_EQ(view->entryList()->countText(), QString::fromUtf8(row.count)) << row.row;
        EXPECT_EQ(view->entryList()->noticeTitle(), QString::fromUtf8(row.notice)) << row.row;
        EXPECT_EQ(view->editFolderAction()->isVisible(), row.editFolder) << row.row;
    }
    clickRow(QStringLiteral("Übersicht"));
    EXPECT_TRUE(showsOverview());
}

TEST_F(VaultViewTest, TilesAllEntriesBackAndHomeMoveBetweenPages) {
    // A tile click selects its folder and also moves the sidebar's current row to it.
    QTest::mouseClick(view->overview()->grid()->findChild<OverviewFolderTile*>(), Qt::LeftButton);
    EXPECT_EQ(view->selection(), SidebarSelection::folder(sampleFolder()));
    EXPECT_EQ(view->entryList()->title(), QStringLiteral("Beispiele"));
    EXPECT_EQ(view->sidebar()->list()->currentItem()->text(), QStringLiteral("Beispiele"));

    QTest::mouseClick(child<QPushButton>(QStringLiteral("entryList.back")), Qt::LeftButton);
    EXPECT_TRUE(showsOverview());
    EXPECT_EQ(view->selection(), SidebarSelection::overview());

    QTest::mouseClick(child<QPushButton>(QStringLiteral("overview.allEntries")), Qt::LeftButton);
    EXPECT_EQ(view->selection(), SidebarSelection::allEntries());
    QTest::mouseClick(homeButton(), Qt::LeftButton);
    EXPECT_TRUE(showsOverview());
    EXPECT_EQ(view->sidebar()->list()->currentItem()->text(), QStringLiteral("Übersicht"));
}

TEST_F(VaultViewTest, SearchShowsResultsEmptyResultsAndClears) {
    QLineEdit* search = view->searchField();
    search->setFocus();
    // Typing "bank" alone switches to the results page, where only the sample bank account
    // matches.
    QTest::keyClicks(search, QStringLiteral("bank"));
    ASSERT_EQ(view->page(), view->entryList());
    EXPECT_EQ(view->entryList()->title(), QStringLiteral("Suchergebnisse"));
    EXPECT_EQ(view->entryList()->countText(), QStringLiteral("1 Eintrag"));
    ASSERT_EQ(view->entryList()->model()->rowCount(), 1);
    EXPECT_EQ(view->entryList()->model()->entryAt(0).title, QStringLiteral("Beispiel-Bankkonto"));

    search->clear();
    // A query of only spaces counts as no search and leaves the overview showing.
    QTest::keyClicks(search, QStringLiteral("   "));
    EXPECT_TRUE(showsOverview());

    search->clear();
    QTest::keyClicks(search, QStringLiteral("nichts dergleichen"));
    EXPECT_EQ(view->entryList()->noticeTitle(), QStringLiteral("Keine Treffer"));
    EXPECT_EQ(view->entryList()->countText(), QStringLiteral("0 Einträge"));

    // The overview row only changes the selection: the search stays.
    clickRow(QStringLiteral("Übersicht"));
    EXPECT_EQ(view->page(), view->entryList());
    EXPECT_EQ(view->entryList()->title(), QStringLiteral("Suchergebnisse"));

    search->setFocus();
    // Home clears the query and closes the search even while the search field has focus.
    QTest::mouseClick(homeButton(), Qt::LeftButton);
    EXPECT_TRUE(view->query().isEmpty());
    EXPECT_FALSE(view->isSearchPresented());
    EXPECT_TRUE(showsOverview());
}

// A search inside a folder keeps the folder's title and lists only matches from that folder, so
// the bank account filed in the sample folder gives no match here.
TEST_F(VaultViewTest, ASearchInAFolderListsOnlyItsMatches) {
    clickRow(QStringLiteral("Ohne Ordner"));
    QTest::keyClicks(view->searchField(), QStringLiteral("bank"));
    EXPECT_EQ(view->entryList()->title(), QStringLiteral("Ohne Ordner"));
    EXPECT_EQ(view->entryList()->noticeTitle(), QStringLiteral("Keine Treffer"));
}

TEST_F(VaultViewTest, NewFolderKeepsTheSheetOpenForRefusedNamesAndSortsANewOneIn) {
    QAction* newFolder = view->toolbar()->findChild<QAction*>(QStringLiteral("toolbar.newFolder"));
    ASSERT_NE(newFolder, nullptr);
    newFolder->trigger();
    auto* sheet = qobject_cast<NewFolderSheet*>(view->sheets().sheet(WindowSheet::newFolder));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);
    EXPECT_EQ(tokens(), 1);
    const QUuid token = *view->editingToken();

    // Refused names: empty, only spaces, and an existing folder name in different case. Each keeps
    // the sheet open with its text and the same token.
    for (const QString& refused : {QString(), QStringLiteral("   "), QStringLiteral("bEISPIELE")}) {
        sheet->nameField()->clear();
        QTest::keyClicks(sheet->nameField(), refused);
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
        ASSERT_TRUE(view->sheets().isPresented(WindowSheet::newFolder)) << refused.toStdString();
        EXPECT_EQ(sheet->nameField()->text(), refused);
        EXPECT_EQ(view->editingToken(), token);
        EXPECT_EQ(tokens(), 1);
    }
    // Pressing the toolbar button again takes no second token.
    newFolder->trigger();
    EXPECT_EQ(tokens(), 1);

    sheet->nameField()->clear();
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Archiv"));
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::newFolder));
    EXPECT_FALSE(view->editingToken());
    EXPECT_EQ(tokens(), 0);
    // Creating a folder clears the stored draft name, and the sidebar sorts the new folder by
    // name, putting "Archiv" before "Beispiele".
    EXPECT_TRUE(view->newFolderName().isEmpty());
    EXPECT_EQ(sidebarRows(),
              (QStringList{"Übersicht", "Alle Einträge", "Ohne Ordner", "Meine Ordner", "Archiv", "Beispiele"}));
    EXPECT_EQ(label(QStringLiteral("overview.folderCount")), QStringLiteral("2 Ordner"));
}

// "Anlegen" is the 360-point sheet's filled main button, in the palette's accent.
TEST_F(VaultViewTest, AnlegenIsTheProminentButton) {
    view->openNewFolder();
    auto* sheet = qobject_cast<NewFolderSheet*>(view->sheets().sheet(WindowSheet::newFolder));
    ASSERT_NE(sheet, nullptr);
    QCoreApplication::processEvents();
    const QImage button = sheet->createButton()->grab().toImage();
    const QColor accent = sheet->createButton()->palette().color(QPalette::Highlight);
    int filled = 0;
    // Counts pixels along the button's middle row that are exactly the accent colour; more than a
    // third of the width must match.
    for (int x = 0; x < button.width(); ++x)
        filled += button.pixelColor(x, button.height() / 2) == accent;
    EXPECT_GT(filled, button.width() / 3);
    EXPECT_EQ(sheet->width(), 360);
    // In the sheet's 16-point text like everything else in it.
    EXPECT_EQ(sheet->createButton()->font().pixelSize(), sheet->nameField()->font().pixelSize());
    EXPECT_EQ(sheet->createButton()->font().pointSizeF(), sheet->nameField()->font().pointSizeF());
    // Besides the checks, the sheet's picture is saved to the screenshot folder.
    const QString folder = QStringLiteral(HORTEL_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(sheet->grab().save(folder + QStringLiteral("/sheet-new-folder.png")));
}

TEST_F(VaultViewTest, EveryWayOutOfTheNewFolderSheetReturnsTheToken) {
    view->openNewFolder();
    auto* sheet = qobject_cast<NewFolderSheet*>(view->sheets().sheet(WindowSheet::newFolder));
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Entwurf"));
    // Closed by the window's own reset, the sheet reports its dismissal like every other way out.
    sheet->reject();
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::newFolder));
    EXPECT_EQ(tokens(), 0);
    EXPECT_EQ(view->newFolderName(), QStringLiteral("Entwurf"));

    view->openNewFolder();
    sheet = qobject_cast<NewFolderSheet*>(view->sheets().sheet(WindowSheet::newFolder));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Entwurf"));
    // The back button returns the token and also throws away the draft name.
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("dialog.back")), Qt::LeftButton);
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::newFolder));
    EXPECT_TRUE(view->newFolderName().isEmpty());
    EXPECT_EQ(tokens(), 0);

    // Escape is the back button.
    view->openNewFolder();
    sheet = qobject_cast<NewFolderSheet*>(view->sheets().sheet(WindowSheet::newFolder));
    ASSERT_NE(sheet, nullptr);
    // The sheet is made the active window so the Escape press reaches it.
    QApplication::setActiveWindow(sheet);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Noch einer"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::newFolder));
    EXPECT_TRUE(view->newFolderName().isEmpty());
    EXPECT_EQ(tokens(), 0);
}

TEST_F(VaultViewTest, OverviewNewFolderButtonOpensTheSheet) {
    QTest::mouseClick(child<QPushButton>(QStringLiteral("overview.newFolder")), Qt::LeftButton);
    EXPECT_TRUE(view->sheets().isPresented(WindowSheet::newFolder));
    EXPECT_EQ(tokens(), 1);
}

// The menu for a folder that is not selected holds edit and delete; deleting goes through without
// a confirmation and still moves the selection from the without-folder row to all entries.
TEST_F(VaultViewTest, DeletingAFolderFromItsMenuSelectsAllEntries) {
    ASSERT_TRUE(store().createFolder(QStringLiteral("Leer")));
    const QUuid sample = sampleFolder();
    view->setSelection(SidebarSelection::withoutFolder());
    QMenu* menu = view->sidebar()->folderMenu(sample, view.get());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Ordner bearbeiten"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Ordner löschen"));
    menu->actions()[1]->trigger();
    // The menu is deleted by the test once its action has run.
    delete menu;
    EXPECT_EQ(view->selection(), SidebarSelection::allEntries());
    EXPECT_EQ(sidebarRows(), (QStringList{"Übersicht", "Alle Einträge", "Ohne Ordner", "Meine Ordner", "Leer"}));
    EXPECT_EQ(tokens(), 0);
    // Its entries now count as entries without a folder.
    view->setSelection(SidebarSelection::withoutFolder());
    EXPECT_EQ(view->entryList()->countText(), QStringLiteral("3 Einträge"));
}

TEST_F(VaultViewTest, TheSelectedFolderVanishingSelectsAllEntriesAndARenameKeepsIt) {
    ASSERT_TRUE(store().createFolder(QStringLiteral("Zeta")));
    QUuid zeta;
    for (const Folder& folder : store().vault().folders)
        if (folder.name == QStringLiteral("Zeta"))
            zeta = folder.id;
    view->setSelection(SidebarSelection::folder(zeta));
    EXPECT_TRUE(view->editFolderAction()->isVisible());

    ASSERT_TRUE(store().renameFolder(zeta, QStringLiteral("Alpha")));
    EXPECT_EQ(view->selection(), SidebarSelection::folder(zeta));
    EXPECT_EQ(view->entryList()->title(), QStringLiteral("Alpha"));
    // mid(4) skips the four fixed rows; the rename moves the folder ahead of "Beispiele" while its
    // id keeps it selected.
    EXPECT_EQ(sidebarRows().mid(4), (QStringList{"Alpha", "Beispiele"}));

    // Deleting through the store alone is enough for the view to leave the vanished folder.
    ASSERT_TRUE(store().deleteFolder(zeta));
    EXPECT_EQ(view->selection(), SidebarSelection::allEntries());
    EXPECT_FALSE(view->editFolderAction()->isVisible());
}

// From the overview there is no selected folder, so the editor does not open and the token taken
// for it is returned at once.
TEST_F(VaultViewTest, AFolderEditorWithoutASelectedFolderHandsTheTokenBack) {
    view->openFolderEditor();
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::folderEditor));
    EXPECT_FALSE(view->editingToken());
    EXPECT_EQ(tokens(), 0);
}

// A second pause reuses the token already held, and a second reset with nothing held changes
// nothing.
TEST_F(VaultViewTest, PauseEditingTakesOneTokenAndClearingReturnsIt) {
    view->pauseEditing();
    const QUuid first = *view->editingToken();
    view->pauseEditing();
    EXPECT_EQ(view->editingToken(), first);
    EXPECT_EQ(tokens(), 1);
    view->clearPresentedState();
    EXPECT_FALSE(view->editingToken());
    EXPECT_EQ(tokens(), 0);
    // Nothing held: nothing changes in the store.
    view->clearPresentedState();
    EXPECT_EQ(tokens(), 0);
}

// The demo's actions menu holds the lock item alone, and triggering it locks the store.
TEST_F(VaultViewTest, TheDemoMenuHoldsOnlySperrenWhichLocks) {
    QMenu* menu = view->actionsMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Sperren"));
    menu->actions().first()->trigger();
    EXPECT_EQ(store().state(), State::locked);
}

// A lock closes the open sheet, throws away its draft and token, and also clears the search that
// was active.
TEST_F(VaultViewTest, LockingWithTheNewFolderSheetOpenClosesItAndReturnsEverything) {
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("bank"));
    view->openNewFolder();
    auto* sheet = qobject_cast<NewFolderSheet*>(view->sheets().sheet(WindowSheet::newFolder));
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Halb"));
    store().lock();
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::newFolder));
    EXPECT_TRUE(view->newFolderName().isEmpty());
    EXPECT_FALSE(view->editingToken());
    EXPECT_TRUE(view->query().isEmpty());
    EXPECT_FALSE(view->isSearchPresented());
}

TEST_F(VaultViewTest, TheFooterFollowsTheStoresTexts) {
    // An error message takes the footer's place over the sync status; once it is cleared, the
    // newer sync status shows.
    store().setErrorMessage(QStringLiteral("Etwas ging schief."));
    EXPECT_EQ(label(QStringLiteral("sync.currentStatus")), QStringLiteral("Etwas ging schief."));
    store().setErrorMessage(std::nullopt);
    store().setSyncStatus(QStringLiteral("Neu geprüft."));
    EXPECT_EQ(label(QStringLiteral("sync.currentStatus")), QStringLiteral("Neu geprüft."));
}

// The details popover follows the store while open and is gone the moment the session ends.
TEST_F(VaultViewTest, TheStatusDetailsFollowTheStoreAndCloseOnLock) {
    auto* footer = child<VaultStatusFooter>(QStringLiteral("vault.statusFooter"));
    QTest::mouseClick(footer->findChild<QToolButton*>(QStringLiteral("vault.statusDetails")), Qt::LeftButton);
    // A QPointer detects whether the popover is deleted; after the lock it must be deleted or
    // hidden.
    const QPointer<VaultStatusDetails> details = footer->details();
    ASSERT_TRUE(details);
    // The popover's labels update while it is open; the joined texts are printed when the check
    // fails.
    store().setSyncStatus(QStringLiteral("Neu geprüft."));
    QStringList shown;
    for (const QLabel* label : details->findChildren<QLabel*>())
        shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Neu geprüft."))) << shown.join(u'|').toStdString();

    store().lock();
    EXPECT_FALSE(details && details->isVisible());
}

TEST_F(VaultViewTest, TheFingerprintHelpOpensWithoutATokenAndClosesWithSchliessen) {
    // Pausing and resuming first leaves no token, so the zero count shows that the help sheet
    // itself takes none.
    view->pauseEditing();
    view->resumeEditing();
    view->openFingerprintHelp();
    QDialog* sheet = view->sheets().sheet(WindowSheet::fingerprintHelp);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(tokens(), 0);
    EXPECT_FALSE(view->editingToken());
    // The demonstration offers no settings button.
    EXPECT_EQ(sheet->findChild<QPushButton*>(QStringLiteral("fingerprintHelp.settings")), nullptr);
    QStringList texts;
    for (const QLabel* label : sheet->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_EQ(texts, QStringList{VaultFingerprintHelp::title()} + VaultFingerprintHelp::steps() +
                         QStringList{VaultFingerprintHelp::enrolmentOnThisSystem()});
    // A lock leaves it to the new screen; the window's reset does not close it.
    view->clearPresentedState();
    EXPECT_TRUE(view->sheets().isPresented(WindowSheet::fingerprintHelp));
    // Only the sheet's own close button closes it, and no token is left behind.
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("fingerprintHelp.close")), Qt::LeftButton);
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::fingerprintHelp));
    EXPECT_EQ(tokens(), 0);
}

} // namespace
} // namespace hortel
