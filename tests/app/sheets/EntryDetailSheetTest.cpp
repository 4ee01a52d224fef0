/*
 * Tests the entry detail sheet on the conflicted vault: how its conflict block follows the kind of
 * conflict, what each resolution button stores, how a synchronisation arriving while a sheet is
 * open makes an earlier choice stale, and how reading and editing alternate. sheetFor builds each
 * sheet from an entry as the store lists it, with saving and deletion wired to the store. Controls
 * are found by their visible German texts, kept in the constants below, and conflictControls
 * collects the shown conflict texts in a fixed order so a test compares the whole block with one
 * list.
 */
#include "app/sheets/ConflictVaultFixture.h"
#include "app/sheets/SheetTestSupport.h"

#include "sheets/EntryDetailSheet.h"
#include "sheets/EntryEditor.h"
#include "sheets/EntryQuickView.h"
#include "sheets/SecretValueField.h"

#include "sync-model/VaultSyncError.h"

#include <QSignalSpy>
#include <QTest>

namespace hortel::testing {
namespace {

// Conflict texts are matched whole against what the sheet shows: the first caption belongs to two
// live variants, the second to an edit against a deletion.
const QString liveCaption =
    QStringLiteral("Konkurrierende Werte bleiben erhalten. Bearbeiten ändert nur diese Variante.");
const QString deletionCaption =
    QStringLiteral("Auf einem Gerät gelöscht, auf einem anderen geändert. Wähle ausdrücklich Behalten oder Löschen.");
// Button labels, found by their visible text; a changed label breaks the lookups here.
const QString useVariant = QStringLiteral("Diese Variante verwenden");
const QString keepBoth = QStringLiteral("Beide Varianten behalten");
const QString acceptDeletion = QStringLiteral("Löschung übernehmen");

class EntryDetailSheetTest : public ConflictVaultFixture {
protected:
    // Each sheet gets the store's folders as they are now and closures that send saves and
    // deletions straight to the store, and comes back already shown.
    std::unique_ptr<EntryDetailSheet> sheetFor(const VaultEntry& listedEntry) {
        auto sheet = std::make_unique<EntryDetailSheet>(
            *store, store->product(), listedEntry, store->vault().folders,
            [this](const VaultEntry& e) { return store->upsert(e); },
            [this](const VaultEntry& e) { return store->deleteEntry(e); });
        sheet->show();
        return sheet;
    }

    // The conflict controls as shown: caption and buttons, empty without a conflict.
    static QStringList conflictControls(const EntryDetailSheet& sheet) {
        QStringList found;
        // Captions first, then buttons, each in a fixed order, so the expected lists in the tests
        // follow that order too, not the layout.
        for (const QString& text : {liveCaption, deletionCaption})
            if (showsText(&sheet, text))
                found << text;
        for (const QString& text : {useVariant, keepBoth, acceptDeletion})
            if (buttonNamed(&sheet, text))
                found << text;
        return found;
    }

    static void press(const EntryDetailSheet& sheet, const QString& text) {
        QPushButton* button = buttonNamed(&sheet, text);
        // A fatal assertion here ends only this helper; the calling test goes on and reports the
        // missing button with its text.
        ASSERT_TRUE(button) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        // Runs pending deleteLater deletions now, so widgets the click replaced, such as the
        // editor after going back, are gone before the next lookup.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(EntryDetailSheetTest, TheConflictBlockFollowsTheKindOfConflict) {
    const struct {
        const char* name;
        QString stored;
        QStringList controls;
    } cases[] = {
        {"two live variants, this one", QStringLiteral("Mail privat"), {liveCaption, useVariant, keepBoth}},
        {"two live variants, the other", QStringLiteral("Mail Arbeit"), {liveCaption, useVariant, keepBoth}},
        {"edited here, deleted there", QStringLiteral("Bank neu"), {deletionCaption, useVariant, acceptDeletion}},
        {"no conflict", QStringLiteral("Notizbuch"), {}},
    };
    // Sheets for both variants of Mail show the same block; Bank, edited here and deleted there,
    // offers accepting the deletion instead of keeping both.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sheet = sheetFor(*listed(*store, c.stored));
        EXPECT_EQ(conflictControls(*sheet), c.controls);
        // The read face stays visible whatever the conflict.
        EXPECT_TRUE(sheet->findChild<EntryQuickView*>()->isVisibleTo(sheet.get()));
    }
}

TEST_F(EntryDetailSheetTest, EachResolutionPassesTheChoiceForTheShownVariant) {
    const struct {
        const char* name;
        QString stored;
        QString button;
        QStringList titlesAfter;
    } cases[] = {
        {"use this variant",
         QStringLiteral("Mail privat"),
         useVariant,
         {QStringLiteral("Bank neu"), QStringLiteral("Mail privat"), QStringLiteral("Notizbuch")}},
        {"use the other variant",
         QStringLiteral("Mail Arbeit"),
         useVariant,
         {QStringLiteral("Bank neu"), QStringLiteral("Mail Arbeit"), QStringLiteral("Notizbuch")}},
        {"keep both",
         QStringLiteral("Mail Arbeit"),
         keepBoth,
         {QStringLiteral("Bank neu"), QStringLiteral("Mail Arbeit"), QStringLiteral("Mail privat"),
          QStringLiteral("Notizbuch")}},
        {"accept the deletion",
         QStringLiteral("Bank neu"),
         acceptDeletion,
         {QStringLiteral("Mail Arbeit"), QStringLiteral("Mail privat"), QStringLiteral("Notizbuch")}},
        {"keep the edit over the deletion",
         QStringLiteral("Bank neu"),
         useVariant,
         {QStringLiteral("Bank neu"), QStringLiteral("Mail Arbeit"), QStringLiteral("Mail privat"),
          QStringLiteral("Notizbuch")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the conflicted vault, since every resolution before it has changed
        // the store.
        SetUp();
        const auto sheet = sheetFor(*listed(*store, c.stored));
        QSignalSpy dismissed(sheet.get(), &EntryDetailSheet::dismissRequested);
        press(*sheet, c.button);
        EXPECT_EQ(dismissed.count(), 1);
        EXPECT_FALSE(store->errorMessage());
        // storedTitles sorts, so the expected lists are alphabetical; keeping both leaves both
        // Mail titles, accepting the deletion drops Bank.
        EXPECT_EQ(storedTitles(), c.titlesAfter);
        // The resolved item is no longer in conflict.
        const QString item = c.stored.section(u' ', 0, 0);
        for (const VaultEntry& e : store->vault().entries)
            if (e.title.startsWith(item)) {
                EXPECT_FALSE(store->entryHasConflict(e.id)) << e.title.toStdString();
                EXPECT_EQ(e.title, store->rawEntryForEditing(e).title) << "no variant suffix left";
            }
    }
}

TEST_F(EntryDetailSheetTest, ASynchronisationWhileOpenRefreshesTheBlockAndRefusesTheOldChoice) {
    // Changed here before the sheet opens, concurrently there.
    ASSERT_TRUE(retitle(*store, QStringLiteral("Notizbuch"), QStringLiteral("Notizbuch neu")));
    ASSERT_TRUE(retitle(*other, QStringLiteral("Notizbuch"), QStringLiteral("Notizbuch Büro")));
    const auto quiet = sheetFor(*listed(*store, QStringLiteral("Notizbuch neu")));
    // The variant listed under the item's own id; the other installation edits its variant once more.
    VaultEntry mail;
    for (const VaultEntry& e : store->vault().entries)
        if (e.title.startsWith(QStringLiteral("Mail")) && store->shownEntryVariant(e)->origin == e.id)
            mail = e;
    const auto contested = sheetFor(mail);
    // A further edit there after the contested sheet opened makes the variants it shows outdated
    // once merged.
    ASSERT_TRUE(retitle(*other, QStringLiteral("Mail Arbeit"), QStringLiteral("Mail Arbeit 2")));
    EXPECT_EQ(conflictControls(*quiet), QStringList());

    mergeOther();
    EXPECT_EQ(conflictControls(*quiet), (QStringList{liveCaption, useVariant, keepBoth}));
    EXPECT_EQ(conflictControls(*contested), (QStringList{liveCaption, useVariant, keepBoth}));

    const QStringList before = storedTitles();
    EXPECT_TRUE(before.contains(QStringLiteral("Mail Arbeit 2")));
    // Each sheet presses a choice made before the merge: quiet uses its variant, contested keeps
    // both.
    for (const auto& [sheet, button] : {std::pair{quiet.get(), useVariant}, std::pair{contested.get(), keepBoth}}) {
        QSignalSpy dismissed(sheet, &EntryDetailSheet::dismissRequested);
        // Cleared before each press so the check below sees this press's own error.
        store->setErrorMessage(std::nullopt);
        press(*sheet, button);
        // A stale choice is refused with the stale sync error: the sheet stays open, out of
        // editing, with its controls.
        EXPECT_EQ(dismissed.count(), 0);
        EXPECT_EQ(store->errorMessage(), VaultSyncError::stale().message());
        EXPECT_FALSE(sheet->isEditing());
        EXPECT_TRUE(buttonNamed(sheet, button)) << "the sheet keeps its controls";
    }
    // Neither refused choice wrote anything.
    EXPECT_EQ(storedTitles(), before);
}

TEST_F(EntryDetailSheetTest, AfterAStaleRefusalTheSheetShowsTheNewVariantsAndTheNextChoiceHolds) {
    // The variant listed under the item's own id, which stays listed whatever arrives.
    const auto underOwnID = [this] {
        for (const VaultEntry& e : store->vault().entries)
            if (e.title.startsWith(QStringLiteral("Mail")) && store->shownEntryVariant(e)->origin == e.id)
                return e;
        return VaultEntry{};
    };
    const VaultEntry opened = underOwnID();
    const auto sheet = sheetFor(opened);
    // Edited and merged after the sheet opened, so the first choice is stale.
    ASSERT_TRUE(retitle(*other, QStringLiteral("Mail Arbeit"), QStringLiteral("Mail Arbeit 2")));
    mergeOther();
    QSignalSpy dismissed(sheet.get(), &EntryDetailSheet::dismissRequested);
    press(*sheet, useVariant);
    ASSERT_EQ(store->errorMessage(), VaultSyncError::stale().message());
    store->setErrorMessage(std::nullopt);

    // What is listed under the sheet's entry now is what it shows, and what the next choice names.
    const VaultEntry now = underOwnID();
    // The same id is still listed, so the sheet can refresh in place.
    ASSERT_EQ(now.id, opened.id);
    EXPECT_TRUE(showsText(sheet.get(), now.title));
    EXPECT_EQ(conflictControls(*sheet), (QStringList{liveCaption, useVariant, keepBoth}));
    // The stored title of the variant now shown, which is what the second choice must keep.
    const QString chosen = store->rawEntryForEditing(now).title;
    press(*sheet, useVariant);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(store->errorMessage());
    // Using the variant leaves a single Mail entry with that title beside the untouched ones.
    EXPECT_EQ(storedTitles(), (QStringList{QStringLiteral("Bank neu"), chosen, QStringLiteral("Notizbuch")}));
}

TEST_F(EntryDetailSheetTest, ARefusedResolutionKeepsTheSheetOpen) {
    const auto sheet = sheetFor(*listed(*store, QStringLiteral("Mail privat")));
    QSignalSpy dismissed(sheet.get(), &EntryDetailSheet::dismissRequested);
    // The write that saves the resolution fails, so keepBoth is refused while the store stays
    // unlocked and the conflict block unchanged.
    files.failAt(MemoryFileAccess::Step::write, 1);
    press(*sheet, keepBoth);
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_TRUE(store->errorMessage());
    EXPECT_EQ(store->state(), VaultStore::State::unlocked);
    EXPECT_EQ(conflictControls(*sheet), (QStringList{liveCaption, useVariant, keepBoth}));
    press(*sheet, keepBoth);
    EXPECT_EQ(dismissed.count(), 1) << "the same choice again, once the write works";
}

TEST_F(EntryDetailSheetTest, EditingStartsFromTheStoredVariantAndBackReturnsToAFreshReadFace) {
    const VaultEntry variant = *listed(*store, QStringLiteral("Mail Arbeit"));
    ASSERT_NE(variant.title, QStringLiteral("Mail Arbeit")) << "listed with a variant suffix";
    const auto sheet = sheetFor(variant);
    QSignalSpy dismissed(sheet.get(), &EntryDetailSheet::dismissRequested);

    // Revealing the masked value first lets the return below show that going back masks it again.
    press(*sheet, QStringLiteral("Anzeigen"));
    ASSERT_TRUE(buttonNamed(sheet.get(), QStringLiteral("Ausblenden")));
    press(*sheet, QStringLiteral("Bearbeiten"));
    ASSERT_TRUE(sheet->isEditing());
    EXPECT_FALSE(sheet->findChild<EntryQuickView*>());
    const auto* editor = sheet->findChild<EntryEditor*>();
    ASSERT_TRUE(editor);
    // The editor edits the variant under its own id but starts from the stored title, without the
    // listed suffix.
    EXPECT_EQ(editor->entry().id, variant.id);
    EXPECT_EQ(editor->entry().title, QStringLiteral("Mail Arbeit"));
    EXPECT_TRUE(showsText(sheet.get(), QStringLiteral("Eintrag bearbeiten")));
    EXPECT_TRUE(buttonNamed(sheet.get(), QStringLiteral("Löschen")));

    // Going back rebuilds the read face rather than dismissing: value masked, no editor, conflict
    // block as before.
    press(*sheet, QStringLiteral("Zurück"));
    EXPECT_FALSE(sheet->isEditing());
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_FALSE(sheet->findChild<EntryEditor*>());
    EXPECT_TRUE(buttonNamed(sheet.get(), QStringLiteral("Anzeigen"))) << "masked again";
    EXPECT_FALSE(buttonNamed(sheet.get(), QStringLiteral("Ausblenden")));
    EXPECT_EQ(conflictControls(*sheet), (QStringList{liveCaption, useVariant, keepBoth}));
}

TEST_F(EntryDetailSheetTest, SavingAChangedTitleUpdatesTheListAndClosesTheWholeSheet) {
    const auto sheet = sheetFor(*listed(*store, QStringLiteral("Notizbuch")));
    QSignalSpy dismissed(sheet.get(), &EntryDetailSheet::dismissRequested);
    press(*sheet, QStringLiteral("Bearbeiten"));
    QLineEdit* title = fieldNamed(sheet.get(), QStringLiteral("Name"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Notizbuch"));
    typeInto(sheet.get(), QStringLiteral("Name"), QStringLiteral("Tagebuch"));
    typeInto(sheet.get(), QStringLiteral("Passwort"), QStringLiteral("pw"));
    // Saving closes the whole sheet, not only the editor, with one dismiss request.
    press(*sheet, QStringLiteral("Speichern"));
    EXPECT_EQ(dismissed.count(), 1);
    QStringList listedTitles;
    // The sidebar's all-entries list shows the new title in place of the old.
    for (const VaultEntry& e : store->entriesForSidebar(SidebarSelection::allEntries()))
        listedTitles << e.title;
    EXPECT_TRUE(listedTitles.contains(QStringLiteral("Tagebuch")));
    EXPECT_FALSE(listedTitles.contains(QStringLiteral("Notizbuch")));
}

TEST_F(EntryDetailSheetTest, Screenshots) {
    // One screenshot for each conflict kind: live variants, and an edit against a deletion.
    for (const auto& [stored, name] :
         {std::pair{QStringLiteral("Mail privat"), QStringLiteral("conflict-entry-live")},
          std::pair{QStringLiteral("Bank neu"), QStringLiteral("conflict-entry-deletion")}}) {
        const auto sheet = sheetFor(*listed(*store, stored));
        saveScreenshot(sheet.get(), name);
    }
}

} // namespace
} // namespace hortel::testing
