/*
 * Tests the folder editor widget on its own and the sheet that wraps it over a store with
 * conflicting folders. The first test checks the static count line and deletion message for 0, 1
 * and 12 entries. FolderEditorTest builds an editor whose save and delete callbacks record each
 * call and return saveAnswer or deleteAnswer, so a test controls whether the editor sees success
 * or refusal. FolderEditorSheetTest builds FolderEditorSheet instances over a ConflictVaultFixture
 * store, whose folders already carry name and deletion conflicts, and checks the stored names
 * after each rename, deletion or resolution.
 */
#include "app/sheets/ConflictVaultFixture.h"
#include "app/sheets/SheetTestSupport.h"

#include "sheets/FolderEditor.h"
#include "sheets/FolderEditorSheet.h"

#include "sync-model/VaultSyncError.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

namespace hortel::testing {
namespace {

// Shown when a save is refused. The tests show that it stays while the name is edited and that a
// refused deletion does not bring it up.
const QString refusedCaption = QStringLiteral("Bitte einen eindeutigen Ordnernamen eingeben.");

// Only the count line switches to the singular for 1. The deletion message keeps "Einträge" for
// every count, including 0 and 1.
TEST(FolderEditorTexts, CountLineAndConfirmation) {
    const struct {
        qint64 count;
        QString line;
        QString message;
    } cases[] = {
        {0, QStringLiteral("0 Einträge in diesem Ordner"),
         QStringLiteral("Die 0 enthaltenen Einträge bleiben erhalten und werden nach „Alle Einträge“ verschoben.")},
        {1, QStringLiteral("1 Eintrag in diesem Ordner"),
         QStringLiteral("Die 1 enthaltenen Einträge bleiben erhalten und werden nach „Alle Einträge“ verschoben.")},
        {12, QStringLiteral("12 Einträge in diesem Ordner"),
         QStringLiteral("Die 12 enthaltenen Einträge bleiben erhalten und werden nach „Alle Einträge“ verschoben.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(FolderEditor::countLine(c.count), c.line);
        EXPECT_EQ(FolderEditor::deletionMessage(c.count), c.message);
    }
}

class FolderEditorTest : public ::testing::Test {
protected:
    // The editor is shown so that visibility checks and mouse clicks work. Both callbacks capture
    // this, so the fixture must outlive the returned editor.
    std::unique_ptr<FolderEditor> editorOf(const QString& name, qint64 count) {
        auto editor = std::make_unique<FolderEditor>(
            VaultProductConfiguration::morvane(), Folder{.name = name}, count,
            [this](const QString& typed) {
                // Records the string exactly as the editor passes it, which lets tests prove that
                // no trimming happens.
                saves << typed;
                return saveAnswer;
            },
            [this] {
                ++deletes;
                return deleteAnswer;
            });
        editor->show();
        return editor;
    }

    // Clicks the delete button and returns the editor's current confirmation box. If the button is
    // missing, it records a failure and returns nullptr; EXPECT is used because gtest's ASSERT
    // macros only work in functions returning void.
    static QMessageBox* confirmation(const FolderEditor& editor) {
        QPushButton* button = buttonNamed(&editor, QStringLiteral("Ordner löschen"));
        EXPECT_TRUE(button);
        if (!button)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        return editor.confirmation();
    }

    static void answer(QMessageBox* box, const QString& text) {
        ASSERT_TRUE(box);
        QAbstractButton* chosen = nullptr;
        // If several buttons share the text, the last one wins.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == text)
                chosen = button;
        ASSERT_TRUE(chosen) << text.toStdString();
        QTest::mouseClick(chosen, Qt::LeftButton);
        // Processes pending deferred deletes, so a box removed with deleteLater is destroyed
        // before the next check of editor.confirmation().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QStringList saves;
    int deletes = 0;
    bool saveAnswer = true;
    bool deleteAnswer = true;
};

TEST_F(FolderEditorTest, SaveHandsOverTheNameAsTypedAndARefusalKeepsTheCaption) {
    const auto editor = editorOf(QStringLiteral("Privat"), 1);
    QSignalSpy dismissed(editor.get(), &FolderEditor::dismissRequested);
    EXPECT_TRUE(showsText(editor.get(), QStringLiteral("1 Eintrag in diesem Ordner")));
    EXPECT_EQ(fieldNamed(editor.get(), QStringLiteral("Ordnername"))->text(), QStringLiteral("Privat"));
    EXPECT_FALSE(showsText(editor.get(), refusedCaption));

    // Refusal holds for the next two clicks. The first sends the unchanged "Privat"; the second,
    // after the field is cleared, sends an empty string, because the save button stays enabled
    // even with no name.
    saveAnswer = false;
    QPushButton* save = buttonNamed(editor.get(), QStringLiteral("Speichern"));
    QTest::mouseClick(save, Qt::LeftButton);
    typeInto(editor.get(), QStringLiteral("Ordnername"), QString());
    EXPECT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(saves, (QStringList{QStringLiteral("Privat"), QString()}));
    EXPECT_TRUE(showsText(editor.get(), refusedCaption));
    EXPECT_EQ(dismissed.count(), 0);

    typeInto(editor.get(), QStringLiteral("Ordnername"), QStringLiteral("  Familie "));
    EXPECT_TRUE(showsText(editor.get(), refusedCaption)) << "the caption stays while the name changes";
    // Once the answer is success, the untrimmed "  Familie " is handed over and the editor asks to
    // be dismissed exactly once.
    saveAnswer = true;
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(saves.last(), QStringLiteral("  Familie ")) << "not trimmed";
    EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(FolderEditorTest, DeletingAsksFirstAndOnlyTheConfirmationDeletes) {
    const auto editor = editorOf(QStringLiteral("Privat"), 3);
    QSignalSpy dismissed(editor.get(), &FolderEditor::dismissRequested);
    QMessageBox* box = confirmation(*editor);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), VaultProductConfiguration::morvane().branding().displayName);
    EXPECT_EQ(box->text(), QStringLiteral("Ordner wirklich löschen?"));
    EXPECT_EQ(box->informativeText(), FolderEditor::deletionMessage(3));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(deletes, 0);

    // Cancelling never calls the delete callback and closes the box.
    answer(box, QStringLiteral("Abbrechen"));
    EXPECT_EQ(deletes, 0);
    EXPECT_FALSE(editor->confirmation());

    // A refused deletion calls the callback once but neither dismisses the editor nor shows the
    // save caption.
    deleteAnswer = false;
    answer(confirmation(*editor), QStringLiteral("Löschen"));
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_FALSE(editor->confirmation());
    EXPECT_FALSE(showsText(editor.get(), refusedCaption));

    deleteAnswer = true;
    answer(confirmation(*editor), QStringLiteral("Löschen"));
    EXPECT_EQ(deletes, 2);
    EXPECT_EQ(dismissed.count(), 1);

    // The back button dismisses without ever calling save.
    QTest::mouseClick(buttonNamed(editor.get(), QStringLiteral("Zurück")), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 2);
    EXPECT_EQ(saves, QStringList());
}

// The sheet over a store: rename and delete go to the store, conflicts are resolved by their buttons.
class FolderEditorSheetTest : public ConflictVaultFixture {
protected:
    std::unique_ptr<FolderEditorSheet> sheetFor(const QUuid& folderID) {
        auto sheet =
            std::make_unique<FolderEditorSheet>(*store, store->product(), folderID, [this] { ++deletedNotices; });
        sheet->show();
        return sheet;
    }

    QUuid folderNamed(const QString& stored) const {
        const std::optional<Folder> folder = listedFolder(stored);
        EXPECT_TRUE(folder) << stored.toStdString();
        // Returns a null QUuid, after recording a failure, when no listed folder has that name.
        return folder ? folder->id : QUuid();
    }

    // Reads the stored name through rawFolderForEditing rather than the shown name, and sorts the
    // names so comparisons ignore folder order.
    QStringList storedFolderNames() const {
        QStringList names;
        for (const Folder& f : store->vault().folders)
            names << store->rawFolderForEditing(f).name;
        names.sort();
        return names;
    }

    // Reports which of the three resolution buttons the sheet shows, always in this fixed order.
    static QStringList conflictButtons(const QWidget* sheet) {
        QStringList found;
        for (const QString& text : {QStringLiteral("Diese Variante verwenden"), QStringLiteral("Beide Namen behalten"),
                                    QStringLiteral("Löschung übernehmen")})
            if (buttonNamed(sheet, text))
                found << text;
        return found;
    }

    int deletedNotices = 0;
};

TEST_F(FolderEditorSheetTest, RenameAndDeleteReachTheStore) {
    // A folder without conflict, holding an entry.
    ASSERT_TRUE(store->createFolder(QStringLiteral("Reisen")));
    ASSERT_TRUE(store->createFolder(QStringLiteral("Familie")));
    const QUuid reisen = folderNamed(QStringLiteral("Reisen"));
    VaultEntry trip = *listed(*store, QStringLiteral("Notizbuch"));
    trip.folderID = reisen;
    ASSERT_TRUE(store->upsert(trip));

    const auto sheet = sheetFor(reisen);
    QSignalSpy dismissed(sheet.get(), &FolderEditorSheet::dismissRequested);
    EXPECT_EQ(conflictButtons(sheet.get()), QStringList());
    EXPECT_TRUE(showsText(sheet.get(), QStringLiteral("1 Eintrag in diesem Ordner")));

    // "FAMILIE" is refused because it differs from the existing "Familie" only in letter case.
    typeInto(sheet.get(), QStringLiteral("Ordnername"), QStringLiteral("FAMILIE"));
    QTest::mouseClick(buttonNamed(sheet.get(), QStringLiteral("Speichern")), Qt::LeftButton);
    EXPECT_TRUE(showsText(sheet.get(), refusedCaption)) << "another folder's name, in other letter case";
    EXPECT_EQ(dismissed.count(), 0);
    // The editor passes " Urlaub " untrimmed; the stored name checked next is "Urlaub".
    typeInto(sheet.get(), QStringLiteral("Ordnername"), QStringLiteral(" Urlaub "));
    QTest::mouseClick(buttonNamed(sheet.get(), QStringLiteral("Speichern")), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(storedFolderNames().contains(QStringLiteral("Urlaub")));

    const auto again = sheetFor(reisen);
    QSignalSpy closed(again.get(), &FolderEditorSheet::dismissRequested);
    // A second sheet on the same folder deletes it. The box's message uses the count 1 for the
    // entry moved into the folder above.
    QTest::mouseClick(buttonNamed(again.get(), QStringLiteral("Ordner löschen")), Qt::LeftButton);
    auto* box = again->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(), FolderEditor::deletionMessage(1));
    for (QAbstractButton* button : box->buttons())
        if (button->text() == QStringLiteral("Löschen"))
            QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(deletedNotices, 1);
    EXPECT_FALSE(storedFolderNames().contains(QStringLiteral("Urlaub")));
    QStringList withoutFolder;
    for (const VaultEntry& e : store->entriesForSidebar(SidebarSelection::withoutFolder()))
        withoutFolder << e.title;
    EXPECT_TRUE(withoutFolder.contains(QStringLiteral("Notizbuch"))) << "the entry is now without a folder";
    // After deletion, the folder's entry is listed under "without folder" and the sheet has
    // nothing left to show.
    EXPECT_FALSE(again->hasContent()) << "the folder has gone";
}

// Each case uses a fresh fixture. The two "Diese Variante verwenden" cases press the same button
// on different folders; that folder's name is the one kept. "Beide Namen behalten" keeps both
// Privat names. On Archiv 2024, accepting the deletion removes the folder, while choosing the
// variant keeps it.
TEST_F(FolderEditorSheetTest, EachFolderResolutionPassesTheChoiceForTheShownVariant) {
    const struct {
        const char* name;
        QString stored;
        QStringList buttons;
        QString press;
        QStringList namesAfter;
    } cases[] = {
        {"use this name",
         QStringLiteral("Privat Büro"),
         {QStringLiteral("Diese Variante verwenden"), QStringLiteral("Beide Namen behalten")},
         QStringLiteral("Diese Variante verwenden"),
         {QStringLiteral("Archiv 2024"), QStringLiteral("Privat Büro")}},
        {"use the other name",
         QStringLiteral("Privat Zuhause"),
         {QStringLiteral("Diese Variante verwenden"), QStringLiteral("Beide Namen behalten")},
         QStringLiteral("Diese Variante verwenden"),
         {QStringLiteral("Archiv 2024"), QStringLiteral("Privat Zuhause")}},
        {"keep both names",
         QStringLiteral("Privat Zuhause"),
         {QStringLiteral("Diese Variante verwenden"), QStringLiteral("Beide Namen behalten")},
         QStringLiteral("Beide Namen behalten"),
         {QStringLiteral("Archiv 2024"), QStringLiteral("Privat Büro"), QStringLiteral("Privat Zuhause")}},
        {"accept the deletion",
         QStringLiteral("Archiv 2024"),
         {QStringLiteral("Diese Variante verwenden"), QStringLiteral("Löschung übernehmen")},
         QStringLiteral("Löschung übernehmen"),
         {QStringLiteral("Privat Büro"), QStringLiteral("Privat Zuhause")}},
        {"keep the renamed folder",
         QStringLiteral("Archiv 2024"),
         {QStringLiteral("Diese Variante verwenden"), QStringLiteral("Löschung übernehmen")},
         QStringLiteral("Diese Variante verwenden"),
         {QStringLiteral("Archiv 2024"), QStringLiteral("Privat Büro"), QStringLiteral("Privat Zuhause")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling SetUp again rebuilds the fixture's store with its conflicts. The previous
        // iteration's sheet is already destroyed at the end of its loop scope.
        SetUp();
        const auto sheet = sheetFor(folderNamed(c.stored));
        EXPECT_TRUE(
            showsText(sheet.get(), QStringLiteral("Konkurrierende Namen oder ein Löschwunsch bleiben erhalten.")));
        EXPECT_EQ(conflictButtons(sheet.get()), c.buttons);
        EXPECT_EQ(fieldNamed(sheet.get(), QStringLiteral("Ordnername"))->text(), c.stored) << "the stored name";
        QSignalSpy dismissed(sheet.get(), &FolderEditorSheet::dismissRequested);
        QTest::mouseClick(buttonNamed(sheet.get(), c.press), Qt::LeftButton);
        EXPECT_EQ(dismissed.count(), 1);
        EXPECT_FALSE(store->errorMessage());
        EXPECT_EQ(storedFolderNames(), c.namesAfter);
        // item is the first word of the stored name, "Privat" or "Archiv". No folder starting with
        // it may still have a conflict after resolving.
        const QString item = c.stored.section(u' ', 0, 0);
        for (const Folder& f : store->vault().folders)
            if (f.name.startsWith(item)) {
                EXPECT_FALSE(store->folderHasConflict(f.id)) << f.name.toStdString();
            }
    }
}

TEST_F(FolderEditorSheetTest, AResolutionAfterTheNamesChangedIsRefusedAndTheSheetStays) {
    // The variant listed under the folder's own id, which stays listed whatever arrives.
    QUuid shown;
    // Picks the Privat folder whose shown variant originates from its own id, so the sheet stays
    // bound to a listed folder after the merge.
    for (const Folder& f : store->vault().folders)
        if (f.name.startsWith(QStringLiteral("Privat")) && store->shownFolderVariant(f)->origin == f.id)
            shown = f.id;
    const auto sheet = sheetFor(shown);
    // The second store renames its first folder and mergeOther brings that change in. The names
    // the sheet was built from are now out of date.
    ASSERT_TRUE(other->renameFolder(other->vault().folders.front().id, QStringLiteral("Privat Büro 2")));
    mergeOther();
    ASSERT_TRUE(storedFolderNames().contains(QStringLiteral("Privat Büro 2")));
    QSignalSpy dismissed(sheet.get(), &FolderEditorSheet::dismissRequested);
    // A choice made on the outdated names is refused with the stale error. The sheet is not
    // dismissed and keeps its resolution buttons.
    QTest::mouseClick(buttonNamed(sheet.get(), QStringLiteral("Beide Namen behalten")), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_EQ(store->errorMessage(), VaultSyncError::stale().message());
    EXPECT_EQ(conflictButtons(sheet.get()),
              (QStringList{QStringLiteral("Diese Variante verwenden"), QStringLiteral("Beide Namen behalten")}));

    // The sheet now shows the variant listed under the folder's id, and the next choice names it.
    store->setErrorMessage(std::nullopt);
    std::optional<Folder> now;
    for (const Folder& f : store->vault().folders)
        if (f.id == shown)
            now = f;
    ASSERT_TRUE(now);
    const QString nowStored = store->rawFolderForEditing(*now).name;
    EXPECT_EQ(fieldNamed(sheet.get(), QStringLiteral("Ordnername"))->text(), nowStored);
    QTest::mouseClick(buttonNamed(sheet.get(), QStringLiteral("Diese Variante verwenden")), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(store->errorMessage());
    // Only Archiv 2024 and the variant now stored under that id remain.
    EXPECT_EQ(storedFolderNames(), (QStringList{QStringLiteral("Archiv 2024"), nowStored}));
}

TEST_F(FolderEditorSheetTest, Screenshots) {
    const auto contested = sheetFor(folderNamed(QStringLiteral("Privat Zuhause")));
    saveScreenshot(contested.get(), QStringLiteral("conflict-folder-names"));
    const auto deleted = sheetFor(folderNamed(QStringLiteral("Archiv 2024")));
    saveScreenshot(deleted.get(), QStringLiteral("conflict-folder-deletion"));
    QTest::mouseClick(buttonNamed(deleted.get(), QStringLiteral("Ordner löschen")), Qt::LeftButton);
    auto* box = deleted->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    saveScreenshot(deleted.get(), QStringLiteral("folder-editor"));
    // The confirmation box is saved as a widget of its own, apart from the sheet underneath it.
    saveScreenshot(box, QStringLiteral("folder-editor-confirmation"));
}

} // namespace
} // namespace hortel::testing
