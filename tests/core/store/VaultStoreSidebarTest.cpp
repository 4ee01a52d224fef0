/*
 * Checks the sidebar queries of an unlocked store: which entries each selection lists, how a
 * search narrows them, the per-folder counts, the merging of conflicting folder versions and the
 * sort order. It also checks that a selection behaves as a value. Each test opens a payload
 * through the fixture and compares titles in the order the store returns them.
 */
#include "support/UnlockedStoreFixture.h"

namespace hortel::testing {
namespace {

class VaultStoreSidebarTest : public UnlockedStoreFixture {
protected:
    // The titles keep the store's order, so the sort test can compare them directly.
    static QStringList titles(const QList<VaultEntry>& entries) {
        QStringList result;
        for (const VaultEntry& e : entries)
            result << e.title;
        return result;
    }
};

TEST_F(VaultStoreSidebarTest, EmptyVaultListsNothing) {
    // No vault is opened, so every selection lists nothing, counts are empty and an unknown folder
    // id maps to itself.
    store = makeStore();
    for (const SidebarSelection& selection :
         {SidebarSelection::overview(), SidebarSelection::allEntries(), SidebarSelection::withoutFolder(),
          SidebarSelection::folder(QUuid::createUuid())})
        EXPECT_TRUE(store->entriesForSidebar(selection).isEmpty());
    EXPECT_TRUE(store->folderEntryCounts().isEmpty());
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(store->logicalFolderID(id), id);
}

TEST_F(VaultStoreSidebarTest, SelectionsAndSearch) {
    const Folder work{.name = QStringLiteral("Arbeit")};
    const Folder empty{.name = QStringLiteral("Leer")};
    const QUuid gone = QUuid::createUuid();
    VaultEntry bank = entry(QStringLiteral("Giro"), EntryKind::bankAccount, work.id);
    // The IBAN is stored with spaces and capitals, yet the search below finds it with a lowercase
    // query written without spaces.
    bank.iban = QStringLiteral("DE89 3704 0044 0532 0130 00");
    // Alt belongs to a folder id that is absent from the folder list.
    const QList<VaultEntry> entries{entry(QStringLiteral("Mail"), EntryKind::login, work.id), bank,
                                    entry(QStringLiteral("Forum")),
                                    entry(QStringLiteral("Alt"), EntryKind::login, gone)};
    // Once as an older vault and once with revisions: the lists must not differ.
    VaultPayload plain;
    plain.folders = {work, empty};
    plain.entries = entries;
    for (const VaultPayload& payload : {plain, withRevisions({work, empty}, entries)}) {
        openVault(payload);
        // Overview and all entries list all four titles, and a query of only whitespace filters
        // nothing. A folder missing from the vault falls back to all entries, Alt counts as
        // without folder because its folder is gone, and a search within a folder finds only that
        // folder's entries.
        const struct {
            SidebarSelection selection;
            QString query;
            QStringList expected;
        } cases[] = {
            {SidebarSelection::overview(), {}, {"Alt", "Forum", "Giro", "Mail"}},
            {SidebarSelection::allEntries(), QStringLiteral(" \n "), {"Alt", "Forum", "Giro", "Mail"}},
            {SidebarSelection::folder(work.id), {}, {"Giro", "Mail"}},
            {SidebarSelection::folder(empty.id), {}, {}},
            {SidebarSelection::folder(gone), {}, {"Alt", "Forum", "Giro", "Mail"}},
            {SidebarSelection::withoutFolder(), {}, {"Alt", "Forum"}},
            {SidebarSelection::allEntries(), QStringLiteral("de893704"), {"Giro"}},
            {SidebarSelection::folder(work.id), QStringLiteral("forum"), {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.query.toStdString() + " " + std::to_string(int(c.selection.kind())));
            EXPECT_EQ(titles(store->entriesForSidebar(c.selection, c.query)), c.expected);
        }
        // Counts cover only folders that exist, with an empty one counted as 0 and the gone folder
        // left out.
        const QHash<QUuid, int> counts{{work.id, 2}, {empty.id, 0}};
        EXPECT_EQ(store->folderEntryCounts(), counts);
    }
}

TEST_F(VaultStoreSidebarTest, ConflictVariantsOfAFolderShareItsEntries) {
    const QUuid origin = QUuid::createUuid();
    VaultSyncState state;
    state.setFolder(origin, Folder{origin, QStringLiteral("Bank")}, {}, QUuid::createUuid(), 1);
    // Two versions of the same folder id, each from a different new UUID and with no parents,
    // become two folders once projected.
    state.setFolder(origin, Folder{origin, QStringLiteral("Banken")}, {}, QUuid::createUuid(), 1);
    for (const QString& title : {QStringLiteral("Giro"), QStringLiteral("Depot")}) {
        const VaultEntry e = entry(title, EntryKind::login, origin);
        state.setEntry(e.id, e, {}, QUuid::createUuid(), 2);
    }
    VaultPayload payload;
    VaultStore::project(state, payload);
    openVault(payload);
    ASSERT_EQ(store->vault().folders.size(), 2);

    const QHash<QUuid, int> counts = store->folderEntryCounts();
    for (const Folder& variant : store->vault().folders) {
        // Each version maps to the shared origin id, so both list the origin's entries and both
        // count 2.
        EXPECT_EQ(store->logicalFolderID(variant.id), origin);
        EXPECT_EQ(titles(store->entriesForSidebar(SidebarSelection::folder(variant.id))),
                  (QStringList{"Depot", "Giro"}));
        EXPECT_EQ(counts.value(variant.id), 2);
    }
    // Entries filed under the origin count as having a folder, whichever version is shown.
    EXPECT_TRUE(store->entriesForSidebar(SidebarSelection::withoutFolder()).isEmpty());
}

TEST_F(VaultStoreSidebarTest, SortIsCaseInsensitiveLocaleAwareAndStable) {
    const QLocale previous;
    // The default locale is switched to German for collation; previous keeps the default it had so
    // it can be restored at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    VaultPayload payload;
    for (const char* title : {"beta", "Äpfel", "Beta", "apfel", "Zebra", "BETA", "Ärger"})
        payload.entries.append(entry(QString::fromUtf8(title)));
    openVault(payload);
    // Umlauts sort with their base letter and case is ignored, while titles that differ only in
    // case keep their insertion order: beta, Beta, BETA.
    EXPECT_EQ(titles(store->entriesForSidebar(SidebarSelection::allEntries())),
              (QStringList{"apfel", "Äpfel", "Ärger", "beta", "Beta", "BETA", "Zebra"}));
    QLocale::setDefault(previous);
}

TEST_F(VaultStoreSidebarTest, SelectionIsAValue) {
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(SidebarSelection::folder(id), SidebarSelection::folder(id));
    EXPECT_NE(SidebarSelection::folder(id), SidebarSelection::folder(QUuid::createUuid()));
    EXPECT_NE(SidebarSelection::overview(), SidebarSelection::allEntries());
    const QSet<SidebarSelection> set{SidebarSelection::withoutFolder(), SidebarSelection::withoutFolder(),
                                     SidebarSelection::folder(id)};
    // The duplicate withoutFolder selection collapses in the set, leaving 2.
    EXPECT_EQ(set.size(), 2);
}

} // namespace
} // namespace hortel::testing
