/*
 * Checks the exact plain text that VaultPrintFormatter::string makes from a vault payload and a
 * branding. The folder, entry and payload helpers build small payloads, and cases() pairs each
 * payload with its full expected printout. One test compares every case and names any case that
 * fails. The other test checks that the title line takes the branding's display name as it is.
 */
#include "print/VaultPrintFormatter.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

// folderA and folderB get Folder records in some payloads, but gone never does, so an entry filed
// under gone has a folder ID that matches no listed folder.
const QUuid folderA = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000000A"));
const QUuid folderB = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000000B"));
const QUuid gone = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-0000000000FF"));

Folder folder(const QUuid& id, const QString& name) {
    Folder f;
    f.id = id;
    f.name = name;
    return f;
}

// Every entry has the same username, a password that ends in a space, and an update time that
// includes 750 ms. The expected texts print that space verbatim and show the time as
// 2024-03-05T14:07:09Z, so the printout keeps seconds in UTC and drops the milliseconds.
VaultEntry entry(const QString& title, EntryKind kind, std::optional<QUuid> folderID) {
    VaultEntry e;
    e.title = title;
    e.kind = kind;
    e.folderID = folderID;
    e.username = QStringLiteral("nutzer");
    e.password = QStringLiteral("geheim ");
    e.updatedAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 750), Qt::UTC);
    return e;
}

struct PrintoutCase {
    const char* name;
    VaultPayload payload;
    QString expected;
};

VaultPayload payload(QList<Folder> folders, QList<VaultEntry> entries) {
    VaultPayload p;
    p.folders = std::move(folders);
    p.entries = std::move(entries);
    return p;
}

// This is the printout of one login built by entry(). An empty URL and empty notes still print
// their labels. The block has no trailing newline, so the cases join blocks and sections with a
// blank line.
const QString loginBlock = QStringLiteral("Titel: Post\n"
                                          "Art: Zugangsdaten\n"
                                          "Benutzername: nutzer\n"
                                          "Passwort: geheim \n"
                                          "URL: \n"
                                          "Notizen / Signatur:\n"
                                          "\n"
                                          "Geändert: 2024-03-05T14:07:09Z");

// Each kind of entry prints its own labels. A bank account calls the username and password the
// online-banking login and password, and it adds the holder, bank, IBAN and BIC lines. A secret
// uses Bezeichnung and the API-key label, and here it also prints the IBAN set on it.
std::vector<PrintoutCase> cases() {
    VaultEntry bank = entry(QStringLiteral("Giro"), EntryKind::bankAccount, std::nullopt);
    bank.accountHolder = QStringLiteral("Erika");
    bank.bic = QStringLiteral("BICXDEFF");
    bank.secondSecret = QStringLiteral("1234");
    bank.notes = QStringLiteral("Zeile 1\nZeile 2");

    VaultEntry key = entry(QStringLiteral("API"), EntryKind::secret, gone);
    key.iban = QStringLiteral("DE00");
    key.url = QStringLiteral("https://x.example");

    // A title that contains a newline is printed as it is, so its second line stands alone under
    // the Titel line.
    VaultEntry twoLines = entry(QStringLiteral("Erste\nZweite"), EntryKind::login, folderA);

    // The expected texts follow one order: folders in their stored order, each followed by its
    // entries or "Keine Einträge.", then entries without a folder, then entries whose folder is
    // not listed. An entry appears only under the first folder with its ID, and two equal entries
    // print twice. The closing no-entries line appears whenever the vault has no entries, even
    // after an empty folder.
    return {
        {"empty vault", payload({}, {}),
         QStringLiteral("Hortel – Gesamtausdruck\n\nDer Hortel enthält keine Einträge.")},
        {"one empty folder", payload({folder(folderA, QStringLiteral("Leer"))}, {}),
         QStringLiteral("Hortel – Gesamtausdruck\n\nOrdner: Leer\nKeine Einträge.\n\nDer Hortel enthält keine "
                        "Einträge.")},
        {"entry in its folder",
         payload({folder(folderA, QStringLiteral("Web"))}, {entry(QStringLiteral("Post"), EntryKind::login, folderA)}),
         QStringLiteral("Hortel – Gesamtausdruck\n\nOrdner: Web\n") + loginBlock},
        {"a repeated folder id lists its entries once",
         payload({folder(folderA, QStringLiteral("Web")), folder(folderA, QStringLiteral("Doppelt"))},
                 {entry(QStringLiteral("Post"), EntryKind::login, folderA)}),
         QStringLiteral("Hortel – Gesamtausdruck\n\nOrdner: Web\n") + loginBlock +
             QStringLiteral("\n\nOrdner: Doppelt\nKeine Einträge.")},
        {"folders in stored order, then unfiled, then orphaned",
         payload({folder(folderB, QStringLiteral("Zeta")), folder(folderA, QStringLiteral("Alpha"))},
                 {key, bank, twoLines}),
         QStringLiteral("Hortel – Gesamtausdruck\n\n"
                        "Ordner: Zeta\nKeine Einträge.\n\n"
                        "Ordner: Alpha\n"
                        "Titel: Erste\nZweite\n"
                        "Art: Zugangsdaten\n"
                        "Benutzername: nutzer\n"
                        "Passwort: geheim \n"
                        "URL: \n"
                        "Notizen / Signatur:\n\n"
                        "Geändert: 2024-03-05T14:07:09Z\n\n"
                        "Ohne Ordner\n"
                        "Titel: Giro\n"
                        "Art: Bankkonto\n"
                        "Onlinebanking-Login: nutzer\n"
                        "Onlinebanking-Passwort: geheim \n"
                        "Zweites Geheimnis: 1234\n"
                        "URL: \n"
                        "Kontoinhaber: Erika\n"
                        "Bankname: \n"
                        "IBAN: \n"
                        "BIC: BICXDEFF\n"
                        "Notizen / Signatur:\nZeile 1\nZeile 2\n"
                        "Geändert: 2024-03-05T14:07:09Z\n\n"
                        "Nicht mehr vorhandener Ordner\n"
                        "Titel: API\n"
                        "Art: Schlüssel & Signatur\n"
                        "Bezeichnung: nutzer\n"
                        "API-Schlüssel / Geheimnis: geheim \n"
                        "URL: https://x.example\n"
                        "IBAN: DE00\n"
                        "Notizen / Signatur:\n\n"
                        "Geändert: 2024-03-05T14:07:09Z")},
        {"two variants of one conflicted entry print as two blocks",
         payload({}, {entry(QStringLiteral("Post"), EntryKind::login, std::nullopt),
                      entry(QStringLiteral("Post"), EntryKind::login, std::nullopt)}),
         QStringLiteral("Hortel – Gesamtausdruck\n\nOhne Ordner\n") + loginBlock + QStringLiteral("\n\n") + loginBlock},
    };
}

TEST(VaultPrintFormatter, PrintsTheWholeVaultInItsFixedText) {
    VaultProductConfiguration::Branding branding = VaultProductConfiguration::Branding::morvane();
    // A fixed display name keeps the expected titles independent of the branding's own name.
    branding.displayName = QStringLiteral("Hortel");
    for (const PrintoutCase& c : cases()) {
        SCOPED_TRACE(c.name);
        // Comparing std::string values makes a mismatch print both texts in full.
        EXPECT_EQ(VaultPrintFormatter::string(c.payload, branding).toStdString(), c.expected.toStdString());
    }
}

TEST(VaultPrintFormatter, TitleFollowsTheBranding) {
    VaultProductConfiguration::Branding branding = VaultProductConfiguration::Branding::morvane();
    branding.displayName = QStringLiteral("Tresor\nZwei");
    EXPECT_TRUE(VaultPrintFormatter::string(VaultPayload(), branding)
                    .startsWith(QStringLiteral("Tresor\nZwei – Gesamtausdruck\n\n")));
}

} // namespace
} // namespace hortel
