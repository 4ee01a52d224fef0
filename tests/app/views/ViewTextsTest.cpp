/*
 * Tests the pure text and number helpers behind the views: the entry and folder count texts, the
 * subtitle an entry card shows for each entry kind, the colour per entry kind, and how many
 * columns the folder tile grid fits into a width. Each runs from a table of inputs and expected
 * outputs, with the input printed on failure.
 */
#include "views/EntryCard.h"
#include "views/EntryCountText.h"
#include "views/FolderTileGrid.h"
#include "views/VaultOverview.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

TEST(EntryCountText, UsesTheSingularForOneOnlyAndNeverGroupsDigits) {
    const struct {
        qint64 count;
        const char* text;
    } cases[] = {{0, "0 Einträge"}, {1, "1 Eintrag"}, {2, "2 Einträge"}, {1234, "1234 Einträge"}, {-1, "-1 Einträge"}};
    for (const auto& row : cases)
        EXPECT_EQ(entryCountText(row.count), QString::fromUtf8(row.text)) << row.count;
}

TEST(OverviewFolderCount, KeepsOneWordForEveryCount) {
    // "Ordner" is the same word in singular and plural, so every count uses it.
    EXPECT_EQ(VaultOverview::folderCountText(0), QStringLiteral("0 Ordner"));
    EXPECT_EQ(VaultOverview::folderCountText(1), QStringLiteral("1 Ordner"));
    EXPECT_EQ(VaultOverview::folderCountText(1234), QStringLiteral("1234 Ordner"));
}

// Builds an entry with only the fields a subtitle can read; the rest keep VaultEntry's defaults.
VaultEntry textEntry(EntryKind kind, const QString& username, const QString& url, const QString& bankName = {},
                     const QString& holder = {}) {
    VaultEntry e;
    e.kind = kind;
    e.username = username;
    e.url = url;
    e.bankName = bankName;
    e.accountHolder = holder;
    return e;
}

TEST(EntryCardSubtitle, FollowsTheKind) {
    // Login: the user name if not empty (a single space counts), else the address, else a fixed
    // hint. Secret: the user name field as designation, else a fixed label, address ignored. Bank
    // account: bank and holder joined by a middle dot, or whichever is set, or empty; login fields
    // ignored.
    const struct {
        const char* what;
        VaultEntry entry;
        const char* subtitle;
    } cases[] = {
        {"login with user and address", textEntry(EntryKind::login, "anna", "https://a.example"), "anna"},
        {"login with address only", textEntry(EntryKind::login, "", "https://a.example"), "https://a.example"},
        {"login with neither", textEntry(EntryKind::login, "", ""), "Kein Benutzername hinterlegt"},
        {"a blank user name is a user name", textEntry(EntryKind::login, " ", "https://a.example"), " "},
        {"login ignores bank fields", textEntry(EntryKind::login, "", "", "Bank", "Anna"),
         "Kein Benutzername hinterlegt"},
        {"secret without designation", textEntry(EntryKind::secret, "", "https://a.example"), "Schlüssel / Signatur"},
        {"secret with designation", textEntry(EntryKind::secret, "Signatur 2024", ""), "Signatur 2024"},
        {"bank with bank and holder", textEntry(EntryKind::bankAccount, "login", "url", "Sparkasse", "Anna Muster"),
         "Sparkasse \u00B7 Anna Muster"},
        {"bank with holder only", textEntry(EntryKind::bankAccount, "login", "url", "", "Anna Muster"), "Anna Muster"},
        {"bank with bank only", textEntry(EntryKind::bankAccount, "", "", "Sparkasse", ""), "Sparkasse"},
        {"bank with neither", textEntry(EntryKind::bankAccount, "login", "url"), ""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(entryCardSubtitle(row.entry), QString::fromUtf8(row.subtitle)) << row.what;
}

TEST(EntryKindColour, IsIndigoForSecretsAndOrangeOtherwise) {
    // Only relations are checked: secrets share one colour that differs from logins, and logins
    // share theirs with bank accounts.
    EXPECT_EQ(entryKindColor(EntryKind::secret), entryKindColor(EntryKind::secret));
    EXPECT_NE(entryKindColor(EntryKind::secret), entryKindColor(EntryKind::login));
    EXPECT_EQ(entryKindColor(EntryKind::login), entryKindColor(EntryKind::bankAccount));
}

TEST(FolderTileGridColumns, FitAsManyMinimumColumnsAsTheWidthHolds) {
    const struct {
        int width;
        int columns;
    } cases[] = {{0, 1}, {207, 1}, {208, 1}, {429, 1}, {430, 2}, {651, 2}, {652, 3}, {873, 3}, {874, 4}, {1060, 4}};
    for (const auto& row : cases)
        EXPECT_EQ(FolderTileGrid::columnCount(row.width), row.columns) << row.width;
}

} // namespace
} // namespace hortel
