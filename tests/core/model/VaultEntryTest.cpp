/*
 * Tests the entry model: the fixed order, raw values, German labels and icon names of EntryKind
 * and BankAccountField; JSON reading and writing of Folder and VaultEntry; and the rules behind
 * canSave, matchesSearchQuery, equality and hashing. Reading is strict about required members and
 * value types, treats null like an absent optional member, and drops unknown members on rewrite.
 * Ids are written in upper case. Helpers build a login and a bank-account entry with designated
 * initialisers, so each case sets only what it tests.
 */
#include "model/VaultEntry.h"
#include "foundation/Json.h"
#include "model/BankAccountField.h"
#include "model/EntryKind.h"
#include "model/Folder.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace hortel {
namespace {

// Holds just the six members reading requires. The id is in lower case to show that reading
// accepts it and writing upper-cases it.
QJsonObject minimalEntryJson() {
    return QJsonObject{{"id", "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
                       {"title", "Mail"},
                       {"username", "anna"},
                       {"password", "pw"},
                       {"url", "https://mail.example"},
                       {"notes", ""}};
}

VaultEntry login(const QString& username, const QString& url, const QString& notes = {}) {
    return VaultEntry{.title = "Konto", .username = username, .password = "geheim", .url = url, .notes = notes};
}

// The BIC has a full default value, so search cases that pass only an IBAN still carry one.
VaultEntry bankAccount(const QString& iban, const QString& bic = "COBADEFFXXX") {
    return VaultEntry{.title = "Giro",
                      .username = "",
                      .password = "",
                      .url = "",
                      .notes = "",
                      .kind = EntryKind::bankAccount,
                      .accountHolder = "Anna Muster",
                      .bankName = "Sparkasse",
                      .iban = iban,
                      .bic = bic};
}

TEST(EntryKind, RawValuesLabelsAndIconsInTheirFixedOrder) {
    struct Case {
        EntryKind kind;
        const char* raw;
        const char* label;
        const char* icon;
    };
    const Case cases[] = {
        {EntryKind::login, "login", "Zugangsdaten", "key.fill"},
        {EntryKind::secret, "secret", "Schlüssel & Signatur", "key.horizontal.fill"},
        {EntryKind::bankAccount, "bankAccount", "Bankkonto", "building.columns.fill"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // allEntryKinds must list the kinds in this order, login first.
        EXPECT_EQ(allEntryKinds[i], c.kind);
        EXPECT_EQ(rawValue(c.kind), QString::fromUtf8(c.raw));
        EXPECT_EQ(label(c.kind), QString::fromUtf8(c.label));
        EXPECT_EQ(icon(c.kind), QString::fromUtf8(c.icon));
        EXPECT_EQ(entryKind(QString::fromUtf8(c.raw)), c.kind);
    }
    // Parsing a raw value is exact: another case, a shortened name, an empty text or a leading
    // space gives nullopt.
    for (const char* other : {"Login", "BANKACCOUNT", "bank", "", " login"})
        EXPECT_EQ(entryKind(QString::fromUtf8(other)), std::nullopt) << other;
}

TEST(BankAccountField, TitlesAreTheIdentityAndNameTheEntryField) {
    const VaultEntry entry = bankAccount("DE89", "BIC1");
    const std::pair<BankAccountField, const char*> cases[] = {
        {BankAccountField::accountHolder, "Kontoinhaber"},
        {BankAccountField::bankName, "Bankname"},
        {BankAccountField::iban, "IBAN"},
        {BankAccountField::bic, "BIC"},
    };
    const QString values[] = {"Anna Muster", "Sparkasse", "DE89", "BIC1"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(allBankAccountFields[i], cases[i].first);
        EXPECT_EQ(rawValue(cases[i].first), QString::fromUtf8(cases[i].second));
        // The raw value of a bank field is its display title, and parsing accepts only those
        // titles, not the entry's member names.
        EXPECT_EQ(bankAccountField(QString::fromUtf8(cases[i].second)), cases[i].first);
        // bankValue maps each field to the matching entry member, in the same order as the titles.
        EXPECT_EQ(entry.bankValue(cases[i].first), values[i]);
    }
    EXPECT_EQ(bankAccountField(u"iban"), std::nullopt);
    EXPECT_EQ(bankAccountField(u"accountHolder"), std::nullopt);
}

TEST(FolderJson, BothMembersRequiredOthersDropped) {
    const Folder folder = Folder::fromJson(
        QJsonObject{{"id", "6f9619ff-8b86-d011-b42d-00c04fc964ff"}, {"name", "Bank"}, {"colour", "red"}});
    EXPECT_EQ(folder.id, QUuid("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    // The unknown "colour" member is not written back, and the id comes out in upper case.
    EXPECT_EQ(folder.toJson(), (QJsonObject{{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}, {"name", "Bank"}}));
    EXPECT_THROW(Folder::fromJson(QJsonObject{{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}}), json::DecodeError);
    EXPECT_THROW(Folder::fromJson(QJsonObject{{"name", "Bank"}}), json::DecodeError);
    // A truncated id fails as a decode error, just like a missing member.
    EXPECT_THROW(Folder::fromJson(QJsonObject{{"id", "6F9619FF"}, {"name", "Bank"}}), json::DecodeError);
}

TEST(FolderEquality, ComparesIdAndName) {
    const Folder folder{.name = "Bank"};
    EXPECT_EQ(folder, (Folder{.id = folder.id, .name = "Bank"}));
    EXPECT_NE(folder, (Folder{.id = folder.id, .name = "bank"}));
    // A default Folder gets a fresh random id, so two folders with the same name are not equal.
    EXPECT_NE(folder, (Folder{.name = "Bank"}));
    EXPECT_EQ(folder.id.version(), QUuid::Random);
}

TEST(VaultEntryJson, MinimalObjectTakesTheReadingDefaults) {
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const VaultEntry entry = VaultEntry::fromJson(minimalEntryJson());
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(entry.id, QUuid("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    EXPECT_EQ(entry.folderID, std::nullopt);
    EXPECT_EQ(entry.kind, EntryKind::login);
    // A missing updatedAt is filled with the time of reading, so it falls between the two clock
    // readings.
    EXPECT_GE(entry.updatedAt, before);
    EXPECT_LE(entry.updatedAt, after);
    for (const QString& text : {entry.secondSecret, entry.accountHolder, entry.bankName, entry.iban, entry.bic})
        EXPECT_TRUE(text.isEmpty());
}

TEST(VaultEntryJson, NullReadsLikeAMissingOptionalMember) {
    QJsonObject object = minimalEntryJson();
    // Every optional member set to null must read as if it were absent.
    for (const char* key :
         {"folderID", "kind", "updatedAt", "secondSecret", "accountHolder", "bankName", "iban", "bic"})
        object.insert(key, QJsonValue::Null);
    const VaultEntry entry = VaultEntry::fromJson(object);
    EXPECT_EQ(entry.folderID, std::nullopt);
    EXPECT_EQ(entry.kind, EntryKind::login);
    EXPECT_TRUE(entry.bic.isEmpty());
}

TEST(VaultEntryJson, RejectsMissingRequiredMembersAndWrongValues) {
    struct Case {
        const char* key;
        QJsonValue value; // Undefined removes the member.
    };
    // Required members may be neither missing nor null, and types are checked (a number for a
    // text, an array for bic). The id needs its hyphens, updatedAt needs its zone suffix, and kind
    // must match a raw value exactly.
    const Case cases[] = {
        {"id", QJsonValue::Undefined},
        {"title", QJsonValue::Undefined},
        {"username", QJsonValue::Undefined},
        {"password", QJsonValue::Undefined},
        {"url", QJsonValue::Undefined},
        {"notes", QJsonValue::Undefined},
        {"notes", QJsonValue::Null},
        {"title", 5},
        {"id", "6F9619FF8B86D011B42D00C04FC964FF"},
        {"folderID", "not-a-uuid"},
        {"updatedAt", "2024-05-01T12:30:00"},
        {"kind", "Login"},
        {"kind", "bankaccount"},
        {"kind", "other"},
        {"kind", 1},
        {"bic", QJsonArray()},
    };
    for (const Case& c : cases) {
        QJsonObject object = minimalEntryJson();
        // Undefined marks a member to remove; any other value overwrites it.
        if (c.value.isUndefined())
            object.remove(c.key);
        else
            object.insert(c.key, c.value);
        EXPECT_THROW(VaultEntry::fromJson(object), json::DecodeError) << c.key;
    }
}

TEST(VaultEntryJson, WritesEveryMemberButAnAbsentFolderAndDropsUnknownOnes) {
    QJsonObject object = minimalEntryJson();
    object.insert("extra", "x");
    object.insert("kind", "secret");
    object.insert("updatedAt", "2024-05-01T12:30:00Z");
    const QJsonObject written = VaultEntry::fromJson(object).toJson();
    // QJsonObject keeps its keys sorted, so the list is alphabetical. folderID is absent because
    // it was never set, while the empty bank fields are still written as empty texts.
    EXPECT_EQ(written.keys(), (QStringList{"accountHolder", "bankName", "bic", "iban", "id", "kind", "notes",
                                           "password", "secondSecret", "title", "updatedAt", "url", "username"}));
    EXPECT_EQ(written["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(written["kind"], "secret");
    EXPECT_EQ(written["bic"], "");

    object.insert("folderID", "00000000-0000-0000-0000-00000000abcd");
    // A folder id read in lower case is written in upper case.
    EXPECT_EQ(VaultEntry::fromJson(object).toJson()["folderID"], "00000000-0000-0000-0000-00000000ABCD");
}

TEST(VaultEntry, CanSaveNeedsTheFieldsOfItsKind) {
    struct Case {
        const char* name;
        VaultEntry entry;
        bool canSave;
    };
    auto withKind = [](EntryKind kind, const QString& title, const QString& password) {
        return VaultEntry{.title = title, .username = "", .password = password, .url = "", .notes = "", .kind = kind};
    };
    // These bank entries have an empty password, bank name and BIC, to show that none of those is
    // needed.
    auto bank = [](const QString& title, const QString& holder, const QString& iban) {
        VaultEntry entry = bankAccount(iban, "");
        entry.title = title;
        entry.accountHolder = holder;
        entry.bankName = "";
        return entry;
    };
    // For every kind, the title must hold more than whitespace, and tab, newline, no-break space
    // and em space all count as whitespace. Login and secret also need a non-empty password, and a
    // single space counts because it is not trimmed. A bank account needs a non-blank holder and
    // IBAN instead.
    const Case cases[] = {
        {"login with title and password", withKind(EntryKind::login, "Mail", "pw"), true},
        {"login with blank title", withKind(EntryKind::login, "   ", "pw"), false},
        {"login with empty password", withKind(EntryKind::login, "Mail", ""), false},
        {"login with a single-space password", withKind(EntryKind::login, "Mail", " "), true},
        {"secret with tab-and-newline title", withKind(EntryKind::secret, "\t\n", "key"), false},
        {"secret with title and key", withKind(EntryKind::secret, "Signatur", "key"), true},
        {"bank with empty password, bank name and BIC", bank("Giro", "Anna", "DE89"), true},
        {"bank with blank IBAN", bank("Giro", "Anna", " \n\t\u00a0"), false},
        {"bank with blank holder", bank("Giro", "\u2003", "DE89"), false},
        {"bank with blank title", bank("", "Anna", "DE89"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.entry.canSave(), c.canSave) << c.name;
}

TEST(VaultEntry, SearchMatchesVisibleTextsCaseInsensitively) {
    struct Case {
        const char* name;
        VaultEntry entry;
        const char* query;
        bool matches;
    };
    VaultEntry withSecrets = login("anna", "https://mail.example");
    withSecrets.password = "Passwort123";
    withSecrets.secondSecret = "Zweitschluessel";
    // The query is trimmed, and an empty one matches everything. Case is ignored but diacritics
    // are not, and a decomposed umlaut finds a composed one. Password and second secret are never
    // searched. Inner spaces count as typed: "anna bank" spans user name and address with one
    // space between them, while two spaces do not. IBAN and BIC also match with spaces removed on
    // both sides, so "de893704" finds "DE89 3704 0044", but login notes get no such compact form.
    const Case cases[] = {
        {"empty query", login("anna", ""), "", true},
        {"blank query", login("anna", ""), " \t\n ", true},
        {"capitalised user name typed in lower case", login("Anna", ""), "anna", true},
        {"query with surrounding spaces", login("Anna", ""), "  ANNA \n", true},
        {"password only", withSecrets, "Passwort", false},
        {"second secret only", withSecrets, "Zweitschluessel", false},
        {"across user name and address", login("mail anna", "bank.example"), "anna bank", true},
        {"two spaces across fields", login("mail anna", "bank.example"), "anna  bank", false},
        {"diacritics are significant", login("Jörg", ""), "jorg", false},
        {"umlaut in other case", login("Jörg", ""), "JÖRG", true},
        {"decomposed umlaut in query", login("Jörg", ""), "jo\u0308rg", true},
        {"IBAN group directly", bankAccount("DE89 3704 0044"), "3704", true},
        {"IBAN groups typed without space", bankAccount("DE89 3704 0044"), "de893704", true},
        {"IBAN without spaces, query with spaces", bankAccount("DE89370400440532013000"), "DE89 3704 0044", true},
        {"BIC split with spaces in other case", bankAccount("DE89", "COBADEFFXXX"), "coba deff", true},
        {"bank name", bankAccount("DE89"), "sparkasse", true},
        {"login notes do not use the compact form", login("anna", "", "IBAN DE89 3704 0044"), "DE8937040044", false},
        {"login notes with spaces", login("anna", "", "IBAN DE89 3704 0044"), "de89 3704", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.entry.matchesSearchQuery(QString::fromUtf8(c.query)), c.matches) << c.name;
}

TEST(VaultEntry, BankFieldsOfALoginAreNotSearched) {
    // Bank fields filled in on a login are kept but skipped by search, which follows the kind.
    VaultEntry entry = login("anna", "");
    entry.iban = "DE89";
    entry.bankName = "Sparkasse";
    EXPECT_FALSE(entry.matchesSearchQuery("Sparkasse"));
    EXPECT_FALSE(entry.matchesSearchQuery("DE89"));
}

TEST(VaultEntryEquality, ComparesAllFieldsTextsUpToCanonicalEquivalence) {
    const VaultEntry entry = login("Jörg", "https://example.org");
    VaultEntry decomposed = entry;
    decomposed.username = QString::fromUtf8("Jo\u0308rg");
    // Texts compare after canonical normalisation, and the hash must agree with that, so equal
    // entries land in the same bucket.
    EXPECT_EQ(entry, decomposed);
    EXPECT_EQ(qHash(entry, 7), qHash(decomposed, 7));

    VaultEntry unusedField = entry;
    unusedField.secondSecret = "x";
    // Every field counts, even secondSecret, which a login does not use.
    EXPECT_NE(entry, unusedField);
    VaultEntry otherFolder = entry;
    // A null folder id is not the same as having no folder id.
    otherFolder.folderID = QUuid();
    EXPECT_NE(entry, otherFolder);
    VaultEntry laterByOneMillisecond = entry;
    laterByOneMillisecond.updatedAt = entry.updatedAt.addMSecs(1);
    // updatedAt is compared down to the millisecond.
    EXPECT_NE(entry, laterByOneMillisecond);
}

} // namespace
} // namespace hortel
