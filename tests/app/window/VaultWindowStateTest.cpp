/*
 * Tests the window-state helpers: how searchTerm trims a query, how sortedFolders orders folders
 * under a fixed German locale, and how a sidebar selection maps to a selected folder ID and an
 * entry-list title. Each test walks a table of cases and passes the case's text or query into the
 * failure message, so a failing row can be identified.
 */
#include "window/VaultWindowState.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace hortel {
namespace {

// Each folder gets a fresh random ID, so folders with equal names stay distinct and only their
// position shows whether the sort kept the stored order.
Folder folder(const QString& name) {
    return Folder{QUuid::createUuid(), name};
}

// Reduces folders to their names in list order, so a result can be compared with an expected
// QStringList.
QStringList names(const QList<Folder>& folders) {
    QStringList result;
    for (const Folder& f : folders)
        result << f.name;
    return result;
}

TEST(WindowSearchTerm, TrimsWhiteSpaceAndLineBreaksAtTheEndsOnly) {
    // The line separator and no-break space rows show that non-ASCII white space is trimmed too;
    // "Deutsche  Bank" keeps its double inner space because only the ends are trimmed.
    const struct {
        const char* query;
        const char* term;
    } cases[] = {{"", ""},           {"   ", ""},
                 {" \n\t ", ""},     {"\u2028\u00A0", ""},
                 {" bank ", "bank"}, {"\n  Deutsche  Bank \n", "Deutsche  Bank"}};
    for (const auto& row : cases)
        EXPECT_EQ(searchTerm(QString::fromUtf8(row.query)), QString::fromUtf8(row.term)) << row.query;
}

// Pins the default locale to German for each test and restores the earlier default afterwards, so
// collation expectations do not depend on the machine's locale.
class SortedFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Read before setDefault, because QLocale() returns whatever the current default is.
        previous = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override { QLocale::setDefault(previous); }
    QLocale previous;
};

// "Ordner 10" sorts before "Ordner 2" because '1' < '2' character by character, with no numeric
// comparison. "Ol" < "Öl" < "Pa" shows that an accent only breaks a tie after the base letters.
TEST_F(SortedFoldersTest, SortsByNameIgnoringCaseAndKeepsTheOrderOfEqualNames) {
    const struct {
        const char* what;
        QStringList stored;
        QStringList sorted;
    } cases[] = {
        {"case is ignored", {"beta", "Alpha", "Gamma"}, {"Alpha", "beta", "Gamma"}},
        {"names equal but for case keep their stored order",
         {"Zeta", "bank", "Bank", "Apfel"},
         {"Apfel", "bank", "Bank", "Zeta"}},
        {"the other order of the same pair", {"Bank", "bank"}, {"Bank", "bank"}},
        {"digits compare as characters", {"Ordner 2", "Ordner 10"}, {"Ordner 10", "Ordner 2"}},
        {"accents count after the base letter", {"Öl", "Ol", "Pa"}, {"Ol", "Öl", "Pa"}},
        {"nothing to sort", {}, {}},
    };
    for (const auto& row : cases) {
        QList<Folder> folders;
        for (const QString& name : row.stored)
            folders << folder(name);
        // "bank" and "Bank" come out in whichever order they were stored, in both directions, so
        // sortedFolders must be a stable sort.
        EXPECT_EQ(names(sortedFolders(folders)), row.sorted) << row.what;
    }
}

TEST(SelectedFolderAndTitle, FollowTheSelectionAndTheFoldersThatExist) {
    // The leading and trailing spaces are kept deliberately: the expected title is work.name
    // unchanged, so the title is not trimmed.
    const Folder work = folder(QStringLiteral("  Arbeit "));
    const QList<Folder> folders{folder(QStringLiteral("Privat")), work};
    // No folder in the list has this ID. Selecting it gives no folder ID and falls back to the
    // all-entries title.
    const QUuid gone = QUuid::createUuid();
    const struct {
        const char* what;
        SidebarSelection selection;
        std::optional<QUuid> selected;
        QString title;
    } cases[] = {
        {"overview", SidebarSelection::overview(), std::nullopt, QStringLiteral("Suchergebnisse")},
        {"all entries", SidebarSelection::allEntries(), std::nullopt, QStringLiteral("Alle Einträge")},
        {"without folder", SidebarSelection::withoutFolder(), std::nullopt, QStringLiteral("Ohne Ordner")},
        {"existing folder, name as stored", SidebarSelection::folder(work.id), work.id, work.name},
        {"deleted folder", SidebarSelection::folder(gone), std::nullopt, QStringLiteral("Alle Einträge")},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(selectedFolderID(row.selection, folders), row.selected) << row.what;
        EXPECT_EQ(entryListTitle(row.selection, folders), row.title) << row.what;
    }
}

} // namespace
} // namespace hortel
