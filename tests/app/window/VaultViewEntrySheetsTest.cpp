/*
 * Drives the vault window's entry, detail and folder-editor sheets with simulated clicks and
 * typing over the seeded demo vault. Each test opens a sheet through the VaultView, checks that
 * the window holds exactly one edit token while it is open, acts through the sheet's buttons and
 * fields, and then checks that the sheet is gone, the token has been handed back and both the
 * store and the entry list show the result. Sheets that close are deleted later, so each step that
 * closes one flushes deferred deletes before checking.
 */
#include "app/sheets/SheetTestSupport.h"
#include "app/window/VaultViewFixture.h"

#include "sheets/EntryDetailSheet.h"
#include "sheets/EntryEditor.h"
#include "sheets/FolderEditorSheet.h"
#include "store/VaultStore.h"
#include "support/VaultStoreTestAccess.h"
#include "views/EntryCard.h"
#include "views/EntryListModel.h"
#include "window/EntryListPage.h"

#include <QMessageBox>
#include <QPointer>

namespace hortel {
namespace {

using testing::buttonNamed;
using testing::fieldNamed;
using testing::showsText;
using testing::typeInto;

// The window's entry and folder sheets over the seeded demo vault.
class VaultViewEntrySheetsTest : public VaultViewFixture {
protected:
    // Counts the edit tokens the store hands out; 1 while a sheet is open and 0 once it is closed
    // is the rule these tests check.
    qsizetype tokens() const { return VaultStoreTestAccess::editTokenCount(store()); }
    // The seeded demo has exactly one folder, so the first folder is the sample folder.
    QUuid sampleFolder() const { return store().vault().folders.first().id; }
    QDialog* sheet(WindowSheet which) const { return view->sheets().sheet(which); }

    // An ASSERT inside this helper ends only the helper, not the calling test, so the test carries
    // on if the button is missing.
    static void press(QWidget* root, const QString& text) {
        QPushButton* button = buttonNamed(root, text);
        ASSERT_TRUE(button) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        // Deletes sheets closed with deleteLater right away, so the checks that follow see them as
        // gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Looks an entry up by title in the store itself, not in the list; with duplicate titles the
    // first entry wins, and nullopt means nothing is stored under that title.
    std::optional<VaultEntry> stored(const QString& title) const {
        for (const VaultEntry& e : store().vault().entries)
            if (e.title == title)
                return e;
        return std::nullopt;
    }

    // Titles in the order the current entry list model holds them, so the result depends on the
    // window's current selection.
    QStringList listedTitles() const {
        QStringList titles;
        for (const VaultEntry& e : view->entryList()->model()->entries())
            titles << e.title;
        return titles;
    }
};

// Only the login starts inside the sample folder, so a preset folder on the draft is checked for
// that case alone. Pressing the kind's label switches the editor to that form, the fields are
// found by placeholder, and saving must close the sheet and hand the token back.
TEST_F(VaultViewEntrySheetsTest, EveryKindIsCreatedThroughTheNewEntrySheet) {
    struct Typing {
        QString placeholder;
        QString text;
    };
    const struct {
        EntryKind kind;
        QList<Typing> typing;
        bool inSampleFolder;
    } cases[] = {
        {EntryKind::login,
         {{QStringLiteral("Name"), QStringLiteral("Forum")},
          {QStringLiteral("Benutzername"), QStringLiteral("anna")},
          {QStringLiteral("Passwort"), QStringLiteral("pw")}},
         true},
        {EntryKind::secret,
         {{QStringLiteral("Name"), QStringLiteral("Deploy-Key")},
          {QStringLiteral("Bezeichnung (optional)"), QStringLiteral("CI")},
          {QStringLiteral("Secret / Schlüssel 1"), QStringLiteral("k1")}},
         false},
        {EntryKind::bankAccount,
         {{QStringLiteral("Name"), QStringLiteral("Tagesgeld")},
          {QStringLiteral("Kontoinhaber"), QStringLiteral("Anna Muster")},
          {QStringLiteral("IBAN"), QStringLiteral("DE89370400440532013000")}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(label(c.kind).toStdString());
        view->setSelection(c.inSampleFolder ? SidebarSelection::folder(sampleFolder()) : SidebarSelection::overview());
        view->openNewEntry();
        QDialog* dialog = sheet(WindowSheet::newEntry);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(tokens(), 1);
        auto* editor = dialog->findChild<EntryEditor*>();
        ASSERT_TRUE(editor);
        EXPECT_TRUE(showsText(editor, QStringLiteral("Eintrag anlegen")));
        EXPECT_EQ(editor->entry().folderID.has_value(), c.inSampleFolder);
        press(editor, label(c.kind));
        for (const auto& t : c.typing)
            typeInto(editor, t.placeholder, t.text);
        press(editor, QStringLiteral("Speichern"));

        EXPECT_FALSE(view->sheets().isPresented(WindowSheet::newEntry));
        EXPECT_EQ(tokens(), 0);
        // The first typed text is always the name, so it finds the created entry.
        const std::optional<VaultEntry> created = stored(c.typing[0].text);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->kind, c.kind);
        // Bank accounts and keys without a folder are filed by the store.
        EXPECT_TRUE(created->folderID.has_value());
        // The new entry is located under all entries, and its list subtitle must equal what the
        // entry card computes for it.
        view->setSelection(SidebarSelection::allEntries());
        const EntryListModel* model = view->entryList()->model();
        // indexOf compares whole entries, so the row is found only if the list holds exactly the
        // stored version.
        const int row = int(model->entries().indexOf(*created));
        ASSERT_GE(row, 0);
        EXPECT_EQ(model->data(model->index(row), EntryListModel::subtitleRole).toString(), entryCardSubtitle(*created));
    }
}

// Saving from the edit face closes the detail sheet and also clears the quick view; the list then
// shows the new title and no longer shows the old one.
TEST_F(VaultViewEntrySheetsTest, AnEntryIsReadEditedAndDeletedThroughItsSheet) {
    view->setSelection(SidebarSelection::allEntries());
    const VaultEntry login = view->entryList()->model()->entries().first();
    view->openEntry(login);
    QDialog* dialog = sheet(WindowSheet::entryDetail);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(tokens(), 1);
    press(dialog, QStringLiteral("Bearbeiten"));
    typeInto(dialog, QStringLiteral("Name"), QStringLiteral("Umbenannt"));
    press(dialog, QStringLiteral("Speichern"));
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::entryDetail));
    EXPECT_FALSE(view->quickView());
    EXPECT_EQ(tokens(), 0);
    EXPECT_TRUE(listedTitles().contains(QStringLiteral("Umbenannt")));
    EXPECT_FALSE(listedTitles().contains(login.title));

    const VaultEntry renamed = *stored(QStringLiteral("Umbenannt"));
    // The renamed entry is looked up again, since the copy held from before the rename carries the
    // old title.
    view->openEntry(renamed);
    dialog = sheet(WindowSheet::entryDetail);
    ASSERT_TRUE(dialog);
    press(dialog, QStringLiteral("Bearbeiten"));
    // Deleting from the edit face closes the sheet with no confirmation and returns the token.
    press(dialog, QStringLiteral("Löschen"));
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::entryDetail));
    EXPECT_EQ(tokens(), 0);
    EXPECT_FALSE(stored(QStringLiteral("Umbenannt")));
    EXPECT_FALSE(listedTitles().contains(QStringLiteral("Umbenannt")));

    // Escape on the read face closes the sheet and hands the token back.
    view->openEntry(store().vault().entries.first());
    dialog = sheet(WindowSheet::entryDetail);
    ASSERT_TRUE(dialog);
    // The dialog must be the active window for the key press to reach it.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::entryDetail));
    EXPECT_EQ(tokens(), 0);
}

// Opening a second entry while one is shown replaces the first sheet but keeps the same token, so
// the window never holds two.
TEST_F(VaultViewEntrySheetsTest, OpeningAnotherEntryKeepsTheOneTokenOfTheWindow) {
    view->setSelection(SidebarSelection::allEntries());
    const QList<VaultEntry> entries = view->entryList()->model()->entries();
    ASSERT_GE(entries.size(), 2);
    view->openEntry(entries[0]);
    // A QPointer turns null once the first sheet is deleted, which is how its removal is checked.
    const QPointer<QDialog> first = sheet(WindowSheet::entryDetail);
    ASSERT_TRUE(first);
    const std::optional<QUuid> token = view->editingToken();
    ASSERT_TRUE(token);

    view->openEntry(entries[1]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the first sheet made way";
    ASSERT_TRUE(sheet(WindowSheet::entryDetail));
    EXPECT_EQ(view->quickView()->id, entries[1].id);
    EXPECT_EQ(view->editingToken(), token);
    EXPECT_EQ(tokens(), 1);

    // Rejecting the remaining sheet gives the single token back.
    sheet(WindowSheet::entryDetail)->reject();
    EXPECT_FALSE(view->editingToken());
    EXPECT_EQ(tokens(), 0);
}

// Renaming keeps the folder selected; the number of entries filed in it is noted first to check
// the deletion prompt and where the entries end up.
TEST_F(VaultViewEntrySheetsTest, TheFolderEditorRenamesAndDeletesTheSelectedFolder) {
    const QUuid folder = sampleFolder();
    const qsizetype filed = store().entriesForSidebar(SidebarSelection::folder(folder)).size();
    view->editFolder(folder);
    QDialog* dialog = sheet(WindowSheet::folderEditor);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(tokens(), 1);
    typeInto(dialog, QStringLiteral("Ordnername"), QStringLiteral("Muster"));
    press(dialog, QStringLiteral("Speichern"));
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::folderEditor));
    EXPECT_EQ(tokens(), 0);
    EXPECT_EQ(store().vault().folders.first().name, QStringLiteral("Muster"));
    EXPECT_EQ(view->selection(), SidebarSelection::folder(folder));

    // Without an argument the editor opens for the selected folder, which the rename left in
    // place.
    view->openFolderEditor();
    dialog = sheet(WindowSheet::folderEditor);
    ASSERT_TRUE(dialog);
    press(dialog, QStringLiteral("Ordner löschen"));
    // The deletion prompt is a child message box of the sheet, titled with the product's display
    // name and starting with the number of entries it holds.
    auto* box = dialog->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), session->product().branding().displayName);
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("Die %1 enthaltenen").arg(filed)));
    for (QAbstractButton* button : box->buttons())
        if (button->text() == QStringLiteral("Löschen"))
            QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view->sheets().isPresented(WindowSheet::folderEditor));
    EXPECT_EQ(tokens(), 0);
    EXPECT_EQ(view->selection(), SidebarSelection::allEntries());
    // The demo's only folder is gone, and all its entries now count as having no folder.
    EXPECT_TRUE(store().vault().folders.isEmpty());
    EXPECT_EQ(store().entriesForSidebar(SidebarSelection::withoutFolder()).size(), filed);
}

// A draft with typed text is left open while the clock moves forward by the full idle limit; the
// explicit timeout check then locks the store.
TEST_F(VaultViewEntrySheetsTest, ATimeOutWithAnOpenEditorDiscardsTheDraftAndReturnsTheToken) {
    view->openNewEntry();
    QPointer<QDialog> dialog = sheet(WindowSheet::newEntry);
    ASSERT_TRUE(dialog);
    typeInto(dialog, QStringLiteral("Name"), QStringLiteral("Entwurf"));
    typeInto(dialog, QStringLiteral("Passwort"), QStringLiteral("halb-getippt"));
    ASSERT_EQ(tokens(), 1);

    // Advancing by exactly idleLimitSeconds is enough to lock.
    clock.advance(VaultStore::idleLimitSeconds);
    store().checkSessionTimeout();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(store().state(), State::locked);
    // The sheet is deleted, the token is returned and the draft is never saved.
    EXPECT_FALSE(dialog) << "the sheet and what was typed in it are gone";
    EXPECT_FALSE(view->editingToken());
    EXPECT_EQ(tokens(), 0);
    EXPECT_FALSE(stored(QStringLiteral("Entwurf")));

    // The resumed session gets a new window, whose editor starts empty.
    finish(observe(session->resume()));
    ASSERT_EQ(store().state(), State::unlocked);
    // Assigning a new window destroys the old one first.
    view = std::make_unique<VaultView>(store(), session->product(), motion);
    view->show();
    view->openNewEntry();
    ASSERT_TRUE(sheet(WindowSheet::newEntry));
    EXPECT_EQ(fieldNamed(sheet(WindowSheet::newEntry), QStringLiteral("Name"))->text(), QString());
    EXPECT_FALSE(stored(QStringLiteral("Entwurf")));
}

} // namespace
} // namespace hortel
