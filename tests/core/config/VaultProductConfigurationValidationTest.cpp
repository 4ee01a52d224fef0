/*
 * Checks how a vault product configuration read from JSON is validated, and the value types around
 * it. rows() starts every case from the fixture's productJson() and changes one member with
 * with(). Each row then goes through readOutcome, which names the outcome: "ok", "invalid",
 * "invalidConfiguration" or "identityMismatch". The rows sit at both sides of each limit and also
 * test which rule wins when two are broken. The remaining tests check that construction fixes
 * schema version and update mode, and cover the exact error messages, values derived from a
 * configuration, exact mode raw values, and the JSON forms of branding and legacy names.
 */
#include "ProductConfigurationFixtures.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using testing::absent;
using testing::productJson;
using testing::readOutcome;
using testing::with;

// Builds limit-length strings from UTF-8 text. "ü" takes two bytes in UTF-8, so 60 copies are 60
// characters but 120 bytes; the branding rows use this to show that the limits count bytes, not
// characters.
QString repeated(const char* text, int count) {
    return QString::fromUtf8(text).repeated(count);
}

// One table case: rule is the label printed when the case fails, json is what readOutcome reads,
// and expected is the outcome name it must return.
struct Row {
    const char* rule;
    QJsonObject json;
    std::string expected;
};

// One row per rule, in the order validate() applies them; each row breaks (or just keeps) one rule.
std::vector<Row> rows() {
    // The unchanged fixture passes every rule (the first row), so any row that changes one member
    // fails only because of that change.
    const QJsonObject base = productJson();
    // set applies with() to the base at a dotted path such as "branding.accent". The rows pass the
    // fixture's absent value to drop a member and QJsonValue::Null to keep the member with a null
    // value.
    const auto set = [&](const char* path, const QJsonValue& value) {
        return with(base, QString::fromUtf8(path), value);
    };
    // These invisible format characters stay within the 8-byte logo limit: "M" plus the joiner is
    // 1 + 3 = 4 bytes, and "M" plus the soft hyphen is 1 + 2 = 3. The logo rows still expect them
    // to be invalid, so the logo check rejects them by kind and not by length.
    const QString zwj = QString(QChar(0x200D));
    const QString softHyphen = QString(QChar(0x00AD));
    // The rows accept an isolated demo only when it has neither a backend nor a download page, so
    // both members are removed here.
    const QJsonObject demo = with(with(with(base, "mode", "isolatedDemo"), "cloudKit", absent), "downloadPage", absent);
    // A starter bundle for the fixture. The rows show it is valid with the zone the fixture gives
    // it, and an identity mismatch once its zone is changed to the plain journal zone.
    const QJsonObject starter = productJson(QStringLiteral("org.example.vault.starter"));

    // Worked limits: 60 "ü" plus "a" is 121 bytes and invalid, where 120 passes. Four "Ä" is 8
    // bytes and passes. "org.example." is 12 bytes, so 116 more make 128 and pass, while 117 more
    // make 129 and fail. Logo stems pass at 64 and fail at 65; artifact stems pass at 160 and fail
    // at 161. Every text member also has a trailing-newline row, so its match must cover the whole
    // string.
    return {
        {"the base passes", base, "ok"},
        {"schema version 2", set("schemaVersion", 2), "invalid"},
        {"schema version 0", set("schemaVersion", 0), "invalid"},
        {"update mode other", set("updateMode", "automatic"), "invalid"},
        {"update mode with line break", set("updateMode", "manual\n"), "invalid"},

        {"display name 120 bytes", set("branding.displayName", repeated("a", 120)), "ok"},
        {"display name 60 umlauts", set("branding.displayName", repeated("ü", 60)), "ok"},
        {"display name 121 bytes", set("branding.displayName", repeated("ü", 60) + "a"), "invalid"},
        {"display name empty", set("branding.displayName", ""), "invalid"},
        {"display name line break", set("branding.displayName", "Tresor\n"), "invalid"},
        {"short name empty", set("branding.shortName", ""), "invalid"},
        {"short name 121 bytes", set("branding.shortName", repeated("a", 121)), "invalid"},
        {"logo symbol 8 bytes", set("branding.logoSymbol", "ABCDEFGH"), "ok"},
        {"logo symbol 4 umlauts", set("branding.logoSymbol", repeated("Ä", 4)), "ok"},
        {"logo symbol 9 bytes", set("branding.logoSymbol", "ABCDEFGHI"), "invalid"},
        {"logo symbol zero-width joiner", set("branding.logoSymbol", "M" + zwj + "M"), "invalid"},
        {"logo symbol soft hyphen", set("branding.logoSymbol", "M" + softHyphen), "invalid"},
        {"logo symbol tab", set("branding.logoSymbol", "M\t"), "invalid"},

        {"accent lower case", set("branding.accent", "fb7701"), "invalid"},
        {"accent number sign", set("branding.accent", "#FB7701"), "invalid"},
        {"accent five digits", set("branding.accent", "FB770"), "invalid"},
        {"accent line break", set("branding.accent", "FB7701\n"), "invalid"},
        {"light accent lower case", set("branding.lightAccent", "ffa140"), "invalid"},
        {"dark accent seven digits", set("branding.darkAccent", "B052030"), "invalid"},

        {"logo asset absent", set("branding.logoAsset", absent), "ok"},
        {"logo asset null", set("branding.logoAsset", QJsonValue::Null), "ok"},
        {"logo asset 64-character stem", set("branding.logoAsset", repeated("a", 64) + ".png"), "ok"},
        {"logo asset underscore and hyphen", set("branding.logoAsset", "a_b-C9.png"), "ok"},
        {"logo asset 65-character stem", set("branding.logoAsset", repeated("a", 65) + ".png"), "invalid"},
        {"logo asset upper-case ending", set("branding.logoAsset", "logo.PNG"), "invalid"},
        {"logo asset further ending", set("branding.logoAsset", "logo.png.zip"), "invalid"},
        {"logo asset dot in stem", set("branding.logoAsset", "lo.go.png"), "invalid"},
        {"logo asset space in stem", set("branding.logoAsset", "lo go.png"), "invalid"},
        {"logo asset empty stem", set("branding.logoAsset", ".png"), "invalid"},
        {"logo asset line break", set("branding.logoAsset", "logo.png\n"), "invalid"},
        {"logo asset path", set("branding.logoAsset", "../logo.png"), "invalid"},

        {"version with leading zeros", set("version", "01.002.0003"), "ok"},
        {"version two numbers", set("version", "1.2"), "invalid"},
        {"version suffix", set("version", "1.2.3-beta"), "invalid"},
        {"version line break", set("version", "1.2.3\n"), "invalid"},

        {"artifact 160-character stem", set("artifactName", repeated("a", 160) + ".zip"), "ok"},
        {"artifact 161-character stem", set("artifactName", repeated("a", 161) + ".zip"), "invalid"},
        {"artifact only the ending", set("artifactName", ".zip"), "invalid"},
        {"artifact upper-case ending", set("artifactName", "a.ZIP"), "invalid"},
        {"artifact line break", set("artifactName", "a.zip\n"), "invalid"},

        {"download page absent", set("downloadPage", absent), "ok"},
        {"download page with path and query", set("downloadPage", "https://example.org:8443/a?b=c#d"), "ok"},
        {"download page http", set("downloadPage", "http://example.org/"), "invalid"},
        {"download page ftp", set("downloadPage", "ftp://example.org/"), "invalid"},
        {"download page upper-case scheme", set("downloadPage", "HTTPS://example.org/"), "invalid"},
        {"download page user", set("downloadPage", "https://user@example.org/"), "invalid"},
        {"download page user and password", set("downloadPage", "https://user:pw@example.org/"), "invalid"},
        {"download page empty user", set("downloadPage", "https://@example.org/"), "invalid"},
        {"download page without host", set("downloadPage", "https:///tresor"), "invalid"},
        {"download page not a URL", set("downloadPage", "https://exa mple.org/"), "invalid"},
        {"download page line break", set("downloadPage", "https://example.org/\n"), "invalid"},

        {"bundle with hyphen in a later label", productJson("org.ex-ample.va-ult"), "ok"},
        {"bundle of 128 bytes", productJson("org.example." + repeated("a", 116)), "ok"},
        {"bundle of 129 bytes", productJson("org.example." + repeated("a", 117)), "invalid"},
        {"bundle two labels", productJson("org.example"), "invalid"},
        {"bundle upper case", productJson("org.Example.vault"), "invalid"},
        {"bundle underscore", productJson("org.example.va_ult"), "invalid"},
        {"bundle label starting with a digit", productJson("org.9example.vault"), "invalid"},
        {"bundle hyphen in first label", productJson("o-rg.example.vault"), "invalid"},
        {"bundle containing the maker", productJson("org.examplemorvane.vault"), "invalid"},
        {"bundle line break", productJson("org.example.vault\n"), "invalid"},

        {"team absent", set("teamIdentifier", absent), "invalid"},
        {"team lower case", productJson("org.example.vault", "abcde12345"), "invalid"},
        {"team nine characters", productJson("org.example.vault", "ABCDE1234"), "invalid"},
        {"team line break", productJson("org.example.vault", "ABCDE12345\n"), "invalid"},
        {"storage namespace other", set("storageNamespace", "org.example.other"), "invalid"},
        {"preferences suite absent", set("preferencesSuite", absent), "invalid"},
        {"preferences suite other", set("preferencesSuite", "org.example.other"), "invalid"},
        {"bookmark key other", set("bookmarkKey", "org.example.vault.bookmark"), "invalid"},
        {"biometric service other", set("biometricService", "org.example.vault.biometric.v2"), "invalid"},
        {"access group absent", set("keychainAccessGroup", absent), "invalid"},
        {"access group other team", set("keychainAccessGroup", "ZZZZZ99999.org.example.vault"), "invalid"},
        {"backup components one", set("legacyDirectoryComponents", QJsonArray{"org.example.vault"}), "invalid"},
        {"backup components three", set("legacyDirectoryComponents", QJsonArray{"org.example.vault", "backups", "x"}),
         "invalid"},
        {"legacy snapshot prefix other", set("legacyNames.snapshotPrefix", "org.example.vault.snap-"), "invalid"},

        {"isolated demo without backend and page", demo, "ok"},
        {"isolated demo with backend", with(demo, "cloudKit", base.value("cloudKit")), "invalid"},
        // The demonstration rule comes before the backend's own checks.
        {"isolated demo with broken backend",
         with(with(demo, "cloudKit", base.value("cloudKit")), "cloudKit.zoneName", ""), "invalid"},
        {"isolated demo with download page", with(demo, "downloadPage", "https://example.org/"), "invalid"},

        {"backend absent", set("cloudKit", absent), "ok"},
        {"backend in development", set("cloudKit.environment", "development"), "ok"},
        {"backend empty zone", set("cloudKit.zoneName", ""), "invalidConfiguration"},
        {"backend schema version 2", set("cloudKit.schemaVersion", 2), "invalidConfiguration"},
        // The backend's own validation runs before the identity rules.
        {"backend empty zone and foreign container",
         with(set("cloudKit.zoneName", ""), "cloudKit.containerIdentifier", "iCloud.org.other.app"),
         "invalidConfiguration"},
        {"backend other bundle", set("cloudKit.bundleIdentifier", "org.example.other"), "identityMismatch"},
        {"backend other team", set("cloudKit.teamIdentifier", "ZZZZZ99999"), "identityMismatch"},
        {"backend container without prefix", set("cloudKit.containerIdentifier", "org.example.vault"),
         "identityMismatch"},
        {"backend starter zone without starter", set("cloudKit.zoneName", "VaultCipherStarterJournalV1"),
         "identityMismatch"},
        {"starter with starter zone", starter, "ok"},
        {"starter with plain zone", with(starter, "cloudKit.zoneName", "VaultCipherJournalV1"), "identityMismatch"},
    };
}

// EXPECT_EQ keeps going after a failure, and the streamed rule label shows which rows broke in a
// single run.
TEST(VaultProductConfigurationValidate, EachRuleInItsOrder) {
    // The vector that rows() returns lives for the whole range-for, so each Row reference stays
    // valid.
    for (const Row& row : rows())
        EXPECT_EQ(readOutcome(row.json), row.expected) << row.rule;
}

// Construction fixes schema version and update mode, so validate() on a built value sees only the other rules.
TEST(VaultProductConfigurationValidate, ConstructionFixesSchemaVersionAndUpdateMode) {
    // The table accepts only schema version 1 and update mode "manual"; version 2 or 0 and
    // "automatic" are invalid.
    const VaultProductConfiguration configuration = VaultProductConfiguration::fromJson(productJson());
    EXPECT_EQ(configuration.schemaVersion(), 1);
    EXPECT_EQ(configuration.updateMode(), QStringLiteral("manual"));
    EXPECT_NO_THROW(configuration.validate());

    // The constructor takes no schema version or update mode. If this value still equals the one
    // read from JSON, construction must set the same fixed values.
    const VaultProductConfiguration built(
        configuration.mode(), configuration.branding(), configuration.bundleIdentifier(),
        configuration.teamIdentifier(), configuration.storageNamespace(), configuration.preferencesSuite(),
        configuration.bookmarkKey(), configuration.biometricService(), configuration.keychainAccessGroup(),
        configuration.legacyDirectoryComponents(), configuration.legacyNames(), configuration.cloudKit(),
        configuration.version(), configuration.artifactName(), configuration.downloadPage());
    EXPECT_EQ(built, configuration);
}

// The messages are compared character for character, so any change to the wording in the error
// type must be made here as well.
TEST(VaultProductConfigurationValidate, ErrorsCarryTheirMessages) {
    EXPECT_EQ(
        VaultProductConfigurationError::invalid().message(),
        QStringLiteral("Die Produktkonfiguration ist nicht gültig. Kein Hortel oder Cloudzugriff wurde geöffnet."));
    EXPECT_EQ(
        VaultProductConfigurationError::missingManifest().message(),
        QStringLiteral("Für diese App fehlt eine freigegebene Produktkonfiguration. Keine Übernahme fremder Daten."));
    EXPECT_EQ(VaultProductConfigurationError::identityMismatch().message(),
              QStringLiteral("Produktkonfiguration und Appidentität stimmen nicht überein. Kein Zugriff auf einen "
                             "anderen Produktbereich."));
    // Equality tells the error kinds apart, which lets callers and tests match on the kind.
    EXPECT_FALSE(VaultProductConfigurationError::invalid() == VaultProductConfigurationError::identityMismatch());
}

// contactURL comes from downloadPage; the expected URL is the fixture's page. With no page,
// contactURL converts to false.
TEST(VaultProductConfiguration, DerivedValues) {
    const VaultProductConfiguration product = VaultProductConfiguration::fromJson(productJson());
    EXPECT_FALSE(product.isDemo());
    EXPECT_EQ(product.contactURL(), QUrl(QStringLiteral("https://example.org/tresor")));
    const VaultProductConfiguration withoutPage =
        VaultProductConfiguration::fromJson(with(productJson(), "downloadPage", absent));
    EXPECT_FALSE(withoutPage.contactURL());

    // Only the two demo modes report isDemo; the plain and starter modes do not.
    EXPECT_TRUE(VaultProductConfiguration::morvaneDemo().isDemo());
    EXPECT_TRUE(VaultProductConfiguration::isolatedDemo().isDemo());
    EXPECT_FALSE(VaultProductConfiguration::morvane().isDemo());
    EXPECT_FALSE(VaultProductConfiguration::morvaneStarter().isDemo());
}

// Every one of the five modes must survive the trip from rawValue to modeFromRawValue.
TEST(VaultProductConfigurationMode, RawValuesAreExact) {
    using Mode = VaultProductConfiguration::Mode;
    for (const Mode mode : {Mode::morvane, Mode::morvaneStarter, Mode::morvaneDemo, Mode::product, Mode::isolatedDemo})
        EXPECT_EQ(VaultProductConfiguration::modeFromRawValue(VaultProductConfiguration::rawValue(mode)), mode);
    EXPECT_EQ(VaultProductConfiguration::rawValue(Mode::morvaneStarter), QStringLiteral("morvaneStarter"));
    EXPECT_EQ(VaultProductConfiguration::rawValue(Mode::isolatedDemo), QStringLiteral("isolatedDemo"));
    // Parsing is exact. A different case, a leading or trailing space, the empty string and an
    // unknown word all yield a value that tests false.
    for (const char* text : {"Morvane", " product", "product ", "", "demo"})
        EXPECT_FALSE(VaultProductConfiguration::modeFromRawValue(QString::fromUtf8(text))) << text;
}

// When there is no logo, toJson leaves logoAsset out instead of writing null, which leaves 6
// members.
TEST(VaultProductConfigurationBranding, JsonLeavesOutAnAbsentLogo) {
    using Branding = VaultProductConfiguration::Branding;
    const QJsonObject object = Branding::morvane().toJson();
    EXPECT_EQ(object.size(), 6);
    EXPECT_FALSE(object.contains(QStringLiteral("logoAsset")));
    EXPECT_EQ(Branding::fromJson(object), Branding::morvane());
    // The display name is 16 bytes in UTF-8, well under the 120-byte limit in the table.
    EXPECT_EQ(Branding::morvane().displayName.toUtf8().size(), 16);

    Branding withLogo = Branding::morvane();
    withLogo.logoAsset = QStringLiteral("logo.png");
    EXPECT_NE(withLogo, Branding::morvane());
    EXPECT_EQ(Branding::fromJson(withLogo.toJson()), withLogo);
    // A null logoAsset decodes to the same value as one with no logo, so null and absent mean the
    // same thing.
    EXPECT_EQ(Branding::fromJson(with(withLogo.toJson(), "logoAsset", QJsonValue::Null)), Branding::morvane());
    // The accent is required; dropping it makes fromJson throw json::DecodeError rather than fill
    // in a default.
    EXPECT_THROW(Branding::fromJson(with(object, "accent", absent)), json::DecodeError);
}

// namespaced joins the prefix and each fixed suffix with a dot. An empty prefix is not rejected
// and yields names that start with a dot.
TEST(VaultLegacyNames, NamespacedAppendsTheSuffixes) {
    const VaultLegacyNames names = VaultLegacyNames::namespaced(QStringLiteral("org.example.vault"));
    EXPECT_EQ(names, (VaultLegacyNames{"org.example.vault.current.json", "org.example.vault.sync",
                                       "org.example.vault.backup.json", "org.example.vault.rescue-",
                                       "org.example.vault.snapshot-"}));
    EXPECT_EQ(VaultLegacyNames::namespaced(QString()),
              (VaultLegacyNames{".current.json", ".sync", ".backup.json", ".rescue-", ".snapshot-"}));
}

// fromJson ignores unknown members such as "extra", but throws json::DecodeError when a member is
// missing or has the wrong type.
TEST(VaultLegacyNames, JsonRoundTripAndStrictMembers) {
    const VaultLegacyNames& names = VaultLegacyNames::morvane();
    EXPECT_EQ(names.current, QStringLiteral("Morvane-Hortel-aktuell.json"));
    EXPECT_EQ(VaultLegacyNames::fromJson(names.toJson()), names);
    EXPECT_EQ(VaultLegacyNames::fromJson(with(names.toJson(), "extra", 1)), names);
    EXPECT_THROW(VaultLegacyNames::fromJson(with(names.toJson(), "snapshotPrefix", absent)), json::DecodeError);
    EXPECT_THROW(VaultLegacyNames::fromJson(with(names.toJson(), "current", 3)), json::DecodeError);
    VaultLegacyNames other = names;
    // Changing any single member, even by one character, makes the names unequal.
    other.snapshotPrefix += QLatin1Char('x');
    EXPECT_NE(other, names);
}

} // namespace
} // namespace hortel
