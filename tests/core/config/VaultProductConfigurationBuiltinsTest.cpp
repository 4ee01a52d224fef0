/*
 * Checks the built-in configurations and the isolated demonstration factory against validation,
 * JSON round trips and the maker build settings. The helper changed() takes a JSON object and a
 * member path and returns a copy that differs in that one member. The first test passes every such
 * variant of each built-in through readOutcome and requires validation to refuse it. Later tests
 * compare built-in fields with the maker:: settings and list the factory inputs that are accepted
 * or refused. They also separate demonstration identifiers from product ones in
 * validateCompiledIdentity and trace how storage and backup locations are joined from the names.
 */
#include "ProductConfigurationFixtures.h"
#include "config/MakerBuildSettings.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using testing::absent;
using testing::outcomeOf;
using testing::productJson;
using testing::readOutcome;
using testing::with;

// A different value for the member at a path: optional members toggle between present and absent.
QJsonObject changed(const QJsonObject& object, const QString& path) {
    // Only one level of nesting is read: for "legacyNames.current", top is "legacyNames" and the
    // text after the first dot names the inner member. A missing member yields an undefined value,
    // which drives the toggling below.
    const QString top = path.section(QLatin1Char('.'), 0, 0);
    const QJsonValue current =
        path.contains(QLatin1Char('.')) ? object.value(top).toObject().value(path.section('.', 1)) : object.value(top);
    // Members that hold numbers, lists, objects or names from a fixed set get a fixed replacement.
    // Appending "x" only works on text, and an unknown mode or environment would be a decode error
    // rather than a validation one.
    if (path == QLatin1String("schemaVersion"))
        return with(object, path, 2);
    // The two modes are swapped so the built-in always ends up claiming a mode other than its own.
    // morvane becomes morvaneDemo, while morvaneStarter and morvaneDemo both become morvane.
    if (path == QLatin1String("mode"))
        return with(object, path, current.toString() == QLatin1String("morvane") ? "morvaneDemo" : "morvane");
    // The existing items are kept and "x" is added, so ["a", "b"] becomes ["a", "b", "x"].
    if (path == QLatin1String("legacyDirectoryComponents")) {
        QJsonArray components = current.toArray();
        components.append(QStringLiteral("x"));
        return with(object, path, components);
    }
    // A present backend is removed, and a missing one is filled in with the fixture's backend for
    // org.example.vault.
    if (path == QLatin1String("cloudKit"))
        return with(object, path, current.isUndefined() ? productJson().value(QStringLiteral("cloudKit")) : absent);
    if (path == QLatin1String("cloudKit.environment"))
        return with(object, path, "development");
    if (path == QLatin1String("branding.accent"))
        return with(object, path, "FB7702");
    // An optional member that the built-in leaves out is added with a well-formed value. Any other
    // absent path, such as a missing team identifier or access group, gets "ABCDE12345".
    if (current.isUndefined()) {
        const QString value = path.endsWith(QLatin1String("logoAsset"))      ? QStringLiteral("logo.png")
                              : path.endsWith(QLatin1String("downloadPage")) ? QStringLiteral("https://example.org/")
                                                                             : QStringLiteral("ABCDE12345");
        return with(object, path, value);
    }
    // These optional members are present at this point, so removing them is the change.
    if (path == QLatin1String("downloadPage") || path == QLatin1String("teamIdentifier") ||
        path == QLatin1String("preferencesSuite") || path == QLatin1String("keychainAccessGroup"))
        return with(object, path, absent);
    if (path == QLatin1String("version"))
        return with(object, path, "0.4.6");
    if (path == QLatin1String("artifactName"))
        return with(object, path, "Other.zip");
    // Any remaining text gets one more letter, so "org.example.vault" becomes
    // "org.example.vaultx".
    return with(object, path, current.toString() + QStringLiteral("x"));
}

// No single-member change to a built-in may still validate. Each variant must also be well-formed
// enough to reach validation, giving "invalid" rather than "decode".
TEST(VaultProductConfigurationBuiltins, EachPassesAndAnySingleChangeFails) {
    const QStringList paths{"schemaVersion",
                            "mode",
                            "branding.displayName",
                            "branding.shortName",
                            "branding.logoSymbol",
                            "branding.logoAsset",
                            "branding.accent",
                            "bundleIdentifier",
                            "teamIdentifier",
                            "storageNamespace",
                            "preferencesSuite",
                            "bookmarkKey",
                            "biometricService",
                            "keychainAccessGroup",
                            "legacyDirectoryComponents",
                            "legacyNames.current",
                            "legacyNames.snapshotPrefix",
                            "cloudKit",
                            "version",
                            "artifactName",
                            "downloadPage",
                            "updateMode"};
    // The built-ins are taken by address, so the loop works on the instances the accessors return
    // and makes no copies.
    for (const VaultProductConfiguration* builtIn :
         {&VaultProductConfiguration::morvane(), &VaultProductConfiguration::morvaneStarter(),
          &VaultProductConfiguration::morvaneDemo()}) {
        const QString name = VaultProductConfiguration::rawValue(builtIn->mode());
        EXPECT_NO_THROW(builtIn->validate()) << name.toStdString();
        const QJsonObject json = builtIn->toJson();
        // The reader must rebuild an equal configuration from the writer's output, so toJson and
        // fromJson stay inverse for every built-in.
        EXPECT_EQ(VaultProductConfiguration::fromJson(json), *builtIn) << name.toStdString();
        for (const QString& path : paths)
            EXPECT_EQ(readOutcome(changed(json, path)), "invalid") << name.toStdString() << " " << path.toStdString();
        // This is only checked when a backend exists, because with() on a missing cloudKit would
        // build an object that holds nothing but the environment.
        if (builtIn->cloudKit()) {
            EXPECT_EQ(readOutcome(changed(json, QStringLiteral("cloudKit.environment"))), "invalid");
        }
    }
}

// Ties the built-in rows to the maker build settings, so the derived identifiers move when a
// setting changes.
TEST(VaultProductConfigurationBuiltins, RowsFollowTheBuildSettings) {
    const QString prefix = maker::reverseDnsPrefix();
    const QString team = maker::teamIdentifier();
    const VaultProductConfiguration& main = VaultProductConfiguration::morvane();
    EXPECT_EQ(main.bundleIdentifier(), prefix + ".hortel");
    // The main product carries no team identifier, unlike the starter, whose access group and
    // backend are prefixed with the team.
    EXPECT_FALSE(main.teamIdentifier());
    EXPECT_EQ(main.storageNamespace(), QStringLiteral("MorvaneHortel"));
    EXPECT_EQ(main.biometricService(), prefix + ".hortel.biometric.v1");
    EXPECT_EQ(main.legacyNames(), VaultLegacyNames::morvane());
    EXPECT_EQ(main.downloadPage(), maker::productPage());
    EXPECT_EQ(main.branding(), VaultProductConfiguration::Branding::morvane());
    // compiledDefault returns the very same object as morvane, which is why the addresses are
    // compared.
    EXPECT_EQ(&VaultProductConfiguration::compiledDefault(), &main);

    const VaultProductConfiguration& starter = VaultProductConfiguration::morvaneStarter();
    // For a prefix "org.example" this is "org.example.hortel.starter", which makes the container
    // "iCloud.org.example.hortel.starter".
    const QString bs = prefix + ".hortel.starter";
    EXPECT_EQ(starter.keychainAccessGroup(), team + "." + bs);
    ASSERT_TRUE(starter.cloudKit());
    EXPECT_EQ(*starter.cloudKit(),
              (VaultCloudKitConfiguration{team, bs, "iCloud." + bs, VaultCloudKitConfiguration::Environment::production,
                                          "VaultCipherStarterJournalV1"}));
    EXPECT_EQ(starter.downloadPage(), maker::contactPage());
    EXPECT_EQ(VaultProductConfiguration::morvaneDemo().bundleIdentifier(), prefix + ".hortel.demo");
    EXPECT_FALSE(VaultProductConfiguration::morvaneDemo().keychainAccessGroup());
}

// The default identifier comes from the maker settings and the other fields follow from it. For
// "org.example.diduvovav" the artifact is "org.example.diduvovav.zip" and the access group is
// "DEMOTEAM00.org.example.diduvovav".
TEST(VaultProductConfigurationBuiltins, IsolatedDemoDefaultsPassBothChecks) {
    const VaultProductConfiguration demo = VaultProductConfiguration::isolatedDemo();
    const QString identifier = maker::demoIdentifier();
    EXPECT_TRUE(identifier.endsWith(QLatin1String(".diduvovav")));
    EXPECT_EQ(demo.bundleIdentifier(), identifier);
    EXPECT_EQ(demo.artifactName(), identifier + ".zip");
    EXPECT_EQ(demo.keychainAccessGroup(), "DEMOTEAM00." + identifier);
    EXPECT_EQ(demo.branding().displayName, QStringLiteral("Hortel-Demo"));
    EXPECT_EQ(demo.branding().logoSymbol, QStringLiteral("D"));
    EXPECT_NO_THROW(demo.validate());
    EXPECT_NO_THROW(demo.validateCompiledIdentity());
}

// The factory raises the same "invalid" error that validation does, for each identifier refused
// below. The display name is accepted at 120 characters and refused at 121.
TEST(VaultProductConfigurationBuiltins, IsolatedDemoRefusesWhatValidationRefuses) {
    const struct {
        const char* identifier;
        QString displayName;
        std::string expected;
    } rows[] = {
        {"org.example.demo", "Demo", "ok"},
        {"example.diduvovav", "Demo", "invalid"},
        {"org.Example.diduvovav", "Demo", "invalid"},
        {"org.morvane.diduvovav", "Demo", "invalid"},
        {"org.example.diduvovav", QString(121, QLatin1Char('a')), "invalid"},
        {"org.example.diduvovav", QString(120, QLatin1Char('a')), "ok"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(outcomeOf([&] {
                      VaultProductConfiguration::isolatedDemo(QString::fromUtf8(row.identifier), row.displayName);
                  }),
                  row.expected)
            << row.identifier;
}

// Demonstration modes pass, while a product mode refuses identifiers of the kind the
// demonstrations use.
TEST(VaultProductConfigurationBuiltins, CompiledIdentitySeparatesDemonstrationsFromProducts) {
    const auto identityOf = [](const VaultProductConfiguration& configuration) {
        return outcomeOf([&] { configuration.validateCompiledIdentity(); });
    };
    // Each product is read from the fixture with its backend removed.
    const auto product = [](const char* bundle) {
        return VaultProductConfiguration::fromJson(with(productJson(QString::fromUtf8(bundle)), "cloudKit", absent));
    };
    EXPECT_EQ(identityOf(VaultProductConfiguration::morvane()), "ok");
    EXPECT_EQ(identityOf(VaultProductConfiguration::morvaneStarter()), "ok");
    EXPECT_EQ(identityOf(VaultProductConfiguration::morvaneDemo()), "ok"); // by its mode alone
    EXPECT_EQ(identityOf(VaultProductConfiguration::isolatedDemo(QStringLiteral("org.example.demo"))), "ok");
    // An isolated demo that is given an ordinary product identifier is refused.
    EXPECT_EQ(identityOf(VaultProductConfiguration::isolatedDemo(QStringLiteral("org.example.vault"))),
              "identityMismatch");
    EXPECT_EQ(identityOf(product("org.example.vault")), "ok");
    EXPECT_EQ(identityOf(product("org.example.vault.starter")), "ok");
    EXPECT_EQ(identityOf(product("org.example.demo")), "identityMismatch");
    EXPECT_EQ(identityOf(product("org.example.diduvovav")), "identityMismatch");
    // "org.example.demox" passes, so the demonstration endings are matched against the whole last
    // component and not as a prefix of the text.
    EXPECT_EQ(identityOf(product("org.example.demox")), "ok");
}

// The storage location is base, then storageNamespace, then "vault.json". The backup location
// appends each legacy directory component to base, and a base ending in "/" gives no doubled
// separator.
TEST(VaultProductConfigurationBuiltins, LocationsDeriveFromTheNames) {
    const QString base = QStringLiteral("/base");
    const QString bs = VaultProductConfiguration::morvaneStarter().bundleIdentifier();
    EXPECT_EQ(VaultProductConfiguration::morvane().storageURL(base), QStringLiteral("/base/MorvaneHortel/vault.json"));
    EXPECT_EQ(VaultProductConfiguration::morvane().backupURL(base + "/"),
              QStringLiteral("/base/01-morvane-arbeitsordner/Morvane-Hortel-Sicherungen"));
    EXPECT_EQ(VaultProductConfiguration::morvaneStarter().storageURL(base), base + "/" + bs + "/vault.json");
    EXPECT_EQ(VaultProductConfiguration::morvaneStarter().backupURL(base), base + "/" + bs + "/backups");
    // The empty list holds the legacy directory components, so the backup location below is the
    // base itself with nothing appended.
    const VaultProductConfiguration noComponents(
        VaultProductConfiguration::Mode::product, VaultProductConfiguration::Branding::morvane(), "a.b.c", std::nullopt,
        "a.b.c", std::nullopt, "k", "s", std::nullopt, {}, VaultLegacyNames::namespaced("a.b.c"), std::nullopt, "1.0.0",
        "a.zip", std::nullopt);
    EXPECT_EQ(noComponents.backupURL(base), base);
}

} // namespace
} // namespace hortel
