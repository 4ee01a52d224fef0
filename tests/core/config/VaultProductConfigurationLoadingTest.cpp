/*
 * Exercises reading, decoding and loading of product configurations from JSON objects, raw
 * manifest bytes, folders on disk, the Qt resource system and an in-memory bundle, and checks
 * configurations against signed entitlements. outcomeOf reduces each case to a name, so the tables
 * can state which error a row must raise. The tests pin down the order of checks: unknown keys
 * before field decoding, the size bound before parsing, validation before the identity check, and
 * the logo last. MapBundle serves resources from memory and records the largest read that loading
 * asks for. The fixture classes share a temporary folder or an entitlements map that matches
 * productJson.
 */
#include "ProductConfigurationFixtures.h"
#include "config/VaultBundle.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace hortel {
namespace {

using testing::absent;
using testing::outcomeOf;
using testing::productJson;
using testing::readOutcome;
using testing::with;

// Equals productJson's default bundle, so manifests built from the fixture belong to this
// identifier.
const QString productBundle = QStringLiteral("org.example.vault");
// Resolved by text: the data folder itself need not exist.
const QString shippedResources = QDir::cleanPath(QStringLiteral(HORTEL_TEST_DATA_DIR "/../../src/app/resources"));

// Compact output keeps the byte counts in the size tests dependent only on the fixture and the
// padding appended to it.
QByteArray bytesOf(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Resources held in memory; remembers the largest read it was asked for.
class MapBundle : public VaultBundle {
public:
    // Reported as the bundle's identifier; nullopt models a bundle that has none.
    std::optional<QString> identifier;
    std::map<QString, QByteArray> files;
    // A name listed here reports as a directory even when files holds bytes under it, because
    // resourceKind checks this list first.
    QStringList directories;
    // Mutable because readResource is const. It holds the largest maxBytes requested, not the size
    // of the bytes returned.
    mutable qint64 largestRead = 0;

    std::optional<QString> bundleIdentifier() const override { return identifier; }
    ResourceKind resourceKind(const QString& name) const override {
        if (directories.contains(name))
            return ResourceKind::directory;
        return files.count(name) ? ResourceKind::regularFile : ResourceKind::missing;
    }
    QByteArray readResource(const QString& name, qint64 maxBytes) const override {
        largestRead = std::max(largestRead, maxBytes);
        const auto it = files.find(name);
        // A missing name throws PlatformFileError with ENOENT, which outcomeOf reports as "file".
        if (it == files.end())
            throw PlatformFileError(ENOENT, name, QStringLiteral("open"));
        // Returns at most maxBytes bytes, so a padded manifest longer than the cap arrives cut
        // short.
        return it->second.left(maxBytes);
    }
};

// Any key outside the schema gives "invalid", whether at the top level or inside branding,
// legacyNames or cloudKit. This holds even when another member is malformed in a way that alone
// yields "decode", or the mode is unknown, so the key check runs first. Keys match
// case-sensitively: "SchemaVersion" counts as unknown.
TEST(VaultProductConfigurationReading, UnknownKeysAreRefusedBeforeAnyFieldIsRead) {
    const QJsonObject base = productJson();
    const struct {
        const char* what;
        QJsonObject json;
    } rows[] = {
        {"top level", with(base, "extra", 1)},
        {"top level in another case", with(with(base, "SchemaVersion", 1), "schemaVersion", absent)},
        {"branding", with(base, "branding.extra", "x")},
        {"legacy names", with(base, "legacyNames.extra", "x")},
        {"cloud backend", with(base, "cloudKit.extra", "x")},
        // Malformed fields beside the unknown key do not change the verdict.
        {"top level with a malformed field", with(with(base, "extra", 1), "version", 3)},
        {"cloud backend with a malformed environment",
         with(with(base, "cloudKit.extra", "x"), "cloudKit.environment", "Production")},
        {"unknown key and an unknown mode", with(with(base, "extra", 1), "mode", "other")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(readOutcome(row.json), "invalid") << row.what;
}

// Null is read as absent for the optional cloudKit and downloadPage. A null, wrongly typed or
// missing required member and an enumeration spelled in another case are decode errors. A missing
// team identifier decodes but then fails validation, in product mode and in an isolated demo
// alike.
TEST(VaultProductConfigurationReading, MalformedMembersAreTheReadersErrors) {
    const QJsonObject base = productJson();
    const struct {
        const char* what;
        QJsonObject json;
        std::string expected;
    } rows[] = {
        {"backend null", with(base, "cloudKit", QJsonValue::Null), "ok"},
        {"backend absent", with(base, "cloudKit", absent), "ok"},
        {"page null", with(base, "downloadPage", QJsonValue::Null), "ok"},
        {"branding null", with(base, "branding", QJsonValue::Null), "decode"},
        {"branding a text", with(base, "branding", "x"), "decode"},
        {"legacy names null", with(base, "legacyNames", QJsonValue::Null), "decode"},
        {"backend a list", with(base, "cloudKit", QJsonArray{}), "decode"},
        {"backend without schema version", with(base, "cloudKit.schemaVersion", absent), "decode"},
        {"backend environment in another case", with(base, "cloudKit.environment", "Production"), "decode"},
        {"mode outside the five", with(base, "mode", "Product"), "decode"},
        {"schema version a text", with(base, "schemaVersion", "1"), "decode"},
        {"components not texts", with(base, "legacyDirectoryComponents", QJsonArray{1, 2}), "decode"},
        {"version missing", with(base, "version", absent), "decode"},
        {"team a number", with(base, "teamIdentifier", 5), "decode"},
        {"team omitted in product", with(base, "teamIdentifier", absent), "invalid"},
        {"team omitted in isolated demo",
         with(with(with(with(base, "mode", "isolatedDemo"), "cloudKit", absent), "downloadPage", absent),
              "teamIdentifier", absent),
         "invalid"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(readOutcome(row.json), row.expected) << row.what;
}

// isolatedDemo's toJson leaves out cloudKit, downloadPage and branding.logoAsset rather than
// writing null. productJson writes seventeen top-level members, so dropping those two leaves 15.
TEST(VaultProductConfigurationReading, WritingLeavesOutAbsentFieldsAndReadsBack) {
    const QJsonObject demo = VaultProductConfiguration::isolatedDemo().toJson();
    for (const char* key : {"cloudKit", "downloadPage"})
        EXPECT_FALSE(demo.contains(QString::fromUtf8(key))) << key;
    EXPECT_FALSE(demo.value(QStringLiteral("branding")).toObject().contains(QStringLiteral("logoAsset")));
    EXPECT_EQ(demo.size(), 15);
    EXPECT_EQ(VaultProductConfiguration::fromJson(demo), VaultProductConfiguration::isolatedDemo());

    const QJsonObject product = productJson();
    // The product JSON comes back equal after reading and writing, so toJson writes back exactly
    // the members and values it read.
    EXPECT_EQ(VaultProductConfiguration::fromJson(product).toJson(), product);
}

// maxManifestBytes is 65536. The compact fixture padded with spaces to exactly that size decodes,
// but one more space gives "invalid" although trailing spaces are legal JSON, so size is checked
// before parsing. Empty input and a top-level array are decode errors.
TEST(VaultProductConfigurationDecode, ManifestSizeIsBounded) {
    QByteArray manifest = bytesOf(productJson());
    manifest.append(QByteArray(VaultProductConfiguration::maxManifestBytes - manifest.size(), ' '));
    ASSERT_EQ(manifest.size(), 65536);
    EXPECT_EQ(outcomeOf([&] { VaultProductConfiguration::decode(manifest, productBundle); }), "ok");
    manifest.append(' ');
    EXPECT_EQ(outcomeOf([&] { VaultProductConfiguration::decode(manifest, productBundle); }), "invalid");
    EXPECT_EQ(outcomeOf([&] { VaultProductConfiguration::decode(QByteArray(), productBundle); }), "decode");
    EXPECT_EQ(outcomeOf([&] { VaultProductConfiguration::decode("[]", productBundle); }), "decode");
}

// With no expected identifier the identity check is skipped, and the comparison is case-sensitive.
// A manifest with a refused accent reports "invalid" even against a wrong identifier, so
// validation comes before the identity check.
TEST(VaultProductConfigurationDecode, ManifestIsBoundToTheExpectedIdentifier) {
    const QByteArray manifest = bytesOf(productJson());
    const QByteArray broken = bytesOf(with(productJson(), "branding.accent", "fb7701"));
    const struct {
        const char* what;
        QByteArray manifest;
        std::optional<QString> expected;
        std::string outcome;
    } rows[] = {
        {"same identifier", manifest, productBundle, "ok"},
        {"no expectation", manifest, std::nullopt, "ok"},
        {"other identifier", manifest, QStringLiteral("org.example.other"), "identityMismatch"},
        {"other case", manifest, QStringLiteral("org.example.Vault"), "identityMismatch"},
        {"validation comes first", broken, QStringLiteral("org.example.other"), "invalid"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(outcomeOf([&] { VaultProductConfiguration::decode(row.manifest, row.expected); }), row.outcome)
            << row.what;
}

// Without a manifest, only the compiled default's identifier loads, and the result is the compiled
// default itself. With no identifier the outcome is missingManifest even when a manifest is given.
// A manifest loads only for its own identifier, and a product carrying a demonstration identifier
// fails the compiled-identity check.
TEST(VaultProductConfigurationLoad, ManifestOrCompiledDefault) {
    const QString defaultIdentifier = VaultProductConfiguration::compiledDefault().bundleIdentifier();
    const QByteArray manifest = bytesOf(productJson());
    const QByteArray demoProduct = bytesOf(with(productJson(QStringLiteral("org.example.demo")), "cloudKit", absent));
    const struct {
        const char* what;
        std::optional<QByteArray> manifest;
        std::optional<QString> identifier;
        std::string outcome;
    } rows[] = {
        {"default without manifest", std::nullopt, defaultIdentifier, "ok"},
        {"other without manifest", std::nullopt, productBundle, "missingManifest"},
        {"no identifier with manifest", manifest, std::nullopt, "missingManifest"},
        {"no identifier without manifest", std::nullopt, std::nullopt, "missingManifest"},
        {"manifest of the running product", manifest, productBundle, "ok"},
        {"manifest of another product", manifest, defaultIdentifier, "identityMismatch"},
        {"product with a demonstration identifier", demoProduct, QStringLiteral("org.example.demo"),
         "identityMismatch"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(outcomeOf([&] { VaultProductConfiguration::load(row.manifest, row.identifier); }), row.outcome)
            << row.what;
    EXPECT_EQ(VaultProductConfiguration::load(std::nullopt, defaultIdentifier),
              VaultProductConfiguration::compiledDefault());
}

class VaultProductConfigurationBundleLoad : public ::testing::Test {
protected:
    // Uses EXPECT rather than ASSERT because ASSERT_* macros return void and this function returns
    // bytes. If opening fails the bytes come back empty, and the signature assertion in the caller
    // stops the test.
    static QByteArray realLogo() {
        QFile file(shippedResources + QStringLiteral("/hortel-logo.png"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Each test needs a usable temporary folder, which is removed together with the fixture.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // WriteOnly truncates, so writing a name again replaces the earlier bytes; the logo table
    // relies on this.
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Defaults to the fixture's identifier, so a manifest from productJson matches it.
    std::string loadFolder(const std::optional<QString>& identifier = productBundle) {
        return outcomeOf([&] { VaultProductConfiguration::load(VaultFolderBundle(folder.path(), identifier)); });
    }

    QTemporaryDir folder;
};

// productJson names "logo.png" as its logo asset. The folder must hold it as a regular file that
// begins with the full eight-byte PNG signature, and nothing beyond the signature is required.
TEST_F(VaultProductConfigurationBundleLoad, LogoMustBeAPngFile) {
    write(VaultProductConfiguration::manifestResourceName(), bytesOf(productJson()));
    EXPECT_EQ(loadFolder(), "invalid") << "logo missing";

    // A directory under the logo's name is refused just like a missing file.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("logo.png")));
    EXPECT_EQ(loadFolder(), "invalid") << "logo a folder";
    ASSERT_TRUE(QDir(folder.path()).rmdir(QStringLiteral("logo.png")));

    const QByteArray png = realLogo();
    ASSERT_TRUE(png.startsWith(QByteArray::fromHex("89504e470d0a1a0a")));
    const struct {
        const char* what;
        QByteArray bytes;
        std::string outcome;
    } rows[] = {
        {"a real PNG", png, "ok"},
        {"exactly the signature", png.left(8), "ok"},
        {"seven bytes", png.left(7), "invalid"},
        {"empty", QByteArray(), "invalid"},
        {"a JPEG named .png", QByteArray::fromHex("ffd8ffe000104a4649460001"), "invalid"},
    };
    for (const auto& row : rows) {
        write(QStringLiteral("logo.png"), row.bytes);
        EXPECT_EQ(loadFolder(), row.outcome) << row.what;
    }
}

// No logo is written, yet identityMismatch and missingManifest are reported instead of "invalid",
// so the logo is checked only after them.
TEST_F(VaultProductConfigurationBundleLoad, LogoIsCheckedOnlyAfterEverythingElse) {
    write(VaultProductConfiguration::manifestResourceName(), bytesOf(productJson()));
    EXPECT_EQ(loadFolder(QStringLiteral("org.example.other")), "identityMismatch");
    EXPECT_EQ(loadFolder(std::nullopt), "missingManifest");
}

// Faults in the manifest file itself: its absence, empty or oversized content, and names that are
// not regular files.
TEST_F(VaultProductConfigurationBundleLoad, ManifestFileFaults) {
    const QString manifestPath = folder.filePath(VaultProductConfiguration::manifestResourceName());
    // Without a manifest only the compiled default's identifier loads.
    EXPECT_EQ(loadFolder(), "missingManifest");
    EXPECT_EQ(loadFolder(VaultProductConfiguration::compiledDefault().bundleIdentifier()), "ok");

    write(VaultProductConfiguration::manifestResourceName(), QByteArray());
    EXPECT_EQ(loadFolder(), "decode") << "empty manifest";

    // The logo asset is removed so that size is the only fault left; a mebibyte of spaces is far
    // past the 65536-byte bound.
    QByteArray huge = bytesOf(with(productJson(), "branding.logoAsset", absent));
    huge.append(QByteArray(1 << 20, ' '));
    write(VaultProductConfiguration::manifestResourceName(), huge);
    EXPECT_EQ(loadFolder(), "invalid") << "oversized manifest";

    ASSERT_TRUE(QFile::remove(manifestPath));
    // An ordinary open for reading on a FIFO without a writer would block, so loading must refuse
    // it as a file error instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(manifestPath).constData(), 0600), 0);
    EXPECT_EQ(loadFolder(), "file") << "a FIFO is refused without blocking";

    ASSERT_TRUE(QFile::remove(manifestPath));
    // A directory under the manifest name also gives a file error, not missingManifest.
    ASSERT_TRUE(QDir(folder.path()).mkdir(VaultProductConfiguration::manifestResourceName()));
    EXPECT_EQ(loadFolder(), "file") << "a folder";
}

// A manifest padded with 200000 spaces is refused. The largest read asked for is 65537, one byte
// above maxManifestBytes, which is enough to tell an oversized manifest from one exactly at the
// limit.
TEST(VaultProductConfigurationBundle, ReadsAreBounded) {
    MapBundle bundle;
    bundle.identifier = productBundle;
    QByteArray manifest = bytesOf(productJson());
    manifest.append(QByteArray(200000, ' '));
    bundle.files[VaultProductConfiguration::manifestResourceName()] = manifest;
    EXPECT_EQ(outcomeOf([&] { VaultProductConfiguration::load(bundle); }), "invalid");
    EXPECT_EQ(bundle.largestRead, 65537);

    bundle.files[VaultProductConfiguration::manifestResourceName()] = bytesOf(productJson());
    // A logo of 100008 bytes still loads, and the largest cap stays 65537, so no read, the logo's
    // included, asked for more.
    bundle.files[QStringLiteral("logo.png")] = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(100000, 'x');
    bundle.largestRead = 0;
    EXPECT_EQ(VaultProductConfiguration::load(bundle), VaultProductConfiguration::fromJson(productJson()));
    EXPECT_EQ(bundle.largestRead, 65537);

    // With the logo's name also listed as a directory, resourceKind reports a directory and the
    // load is refused even though bytes are stored.
    bundle.directories.append(QStringLiteral("logo.png"));
    EXPECT_EQ(outcomeOf([&] { VaultProductConfiguration::load(bundle); }), "invalid");
}

// Loads the manifest shipped in the source tree through a folder bundle and requires it to equal
// the compiled default.
TEST(VaultProductConfigurationBundle, ShippedResourcesLoadAsTheCompiledDefault) {
    const VaultProductConfiguration& fallback = VaultProductConfiguration::compiledDefault();
    QFile manifest(shippedResources + "/" + VaultProductConfiguration::manifestResourceName());
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    // Searches for the compiled default's identifier in quotes as a plain substring. A manifest
    // built for other maker settings makes the test skip rather than fail.
    if (!manifest.readAll().contains(QStringLiteral("\"%1\"").arg(fallback.bundleIdentifier()).toUtf8()))
        GTEST_SKIP() << "built with other maker settings than the shipped manifest";
    EXPECT_EQ(VaultProductConfiguration::load(VaultFolderBundle(shippedResources, fallback.bundleIdentifier())),
              fallback);
}

// Repeats the shipped load through ":/shipped" paths, which VaultFolderBundle reads as well.
// Asking for another identifier there gives identityMismatch.
TEST(VaultProductConfigurationBundle, LoadsFromTheQtResourceSystem) {
    const VaultProductConfiguration& fallback = VaultProductConfiguration::compiledDefault();
    QFile manifest(QStringLiteral(":/shipped/") + VaultProductConfiguration::manifestResourceName());
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    if (!manifest.readAll().contains(QStringLiteral("\"%1\"").arg(fallback.bundleIdentifier()).toUtf8()))
        GTEST_SKIP() << "built with other maker settings than the shipped manifest";
    EXPECT_EQ(
        VaultProductConfiguration::load(VaultFolderBundle(QStringLiteral(":/shipped"), fallback.bundleIdentifier())),
        fallback);
    EXPECT_EQ(outcomeOf([&] {
                  VaultProductConfiguration::load(
                      VaultFolderBundle(QStringLiteral(":/shipped"), QStringLiteral("org.example.other")));
              }),
              "identityMismatch");
}

// Builds configurations from productJson and an entitlements map that matches them, with or
// without the backend.
class VaultProductConfigurationEntitlements : public ::testing::Test {
protected:
    static VaultProductConfiguration product(bool withCloudKit) {
        QJsonObject json = productJson();
        if (!withCloudKit)
            json = with(json, "cloudKit", absent);
        return VaultProductConfiguration::fromJson(json);
    }
    static QVariantMap entitlements(bool withCloudKit) {
        // For team "ABCDE12345" and bundle "org.example.vault", the application identifier and the
        // single access group are "ABCDE12345.org.example.vault".
        QVariantMap map{
            {"com.apple.application-identifier", "ABCDE12345.org.example.vault"},
            {"com.apple.developer.team-identifier", "ABCDE12345"},
            {"keychain-access-groups", QStringList{"ABCDE12345.org.example.vault"}},
        };
        if (withCloudKit) {
            map.insert("com.apple.developer.icloud-container-identifiers", QStringList{"iCloud.org.example.vault"});
            map.insert("com.apple.developer.icloud-services", QVariantList{QStringLiteral("CloudKit")});
            // Written as "Production" here, while the configuration's environment is "production";
            // a lower-case entitlement is refused below.
            map.insert("com.apple.developer.icloud-container-environment", "Production");
        }
        return map;
    }
    static std::string check(const VaultProductConfiguration& configuration, const QVariantMap& map) {
        return outcomeOf([&] { configuration.validateSignedEntitlements(map); });
    }
};

TEST_F(VaultProductConfigurationEntitlements, MatchingEntitlementsPass) {
    EXPECT_EQ(check(product(true), entitlements(true)), "ok");
    EXPECT_EQ(check(product(false), entitlements(false)), "ok");
    // The services may be given as a list of texts as well as a variant list.
    EXPECT_EQ(check(VaultProductConfiguration::morvaneStarter(),
                    [] {
                        const auto& starter = VaultProductConfiguration::morvaneStarter();
                        const QString app = *starter.teamIdentifier() + "." + starter.bundleIdentifier();
                        return QVariantMap{{"com.apple.application-identifier", app},
                                           {"com.apple.developer.team-identifier", *starter.teamIdentifier()},
                                           {"keychain-access-groups", QStringList{app}},
                                           {"com.apple.developer.icloud-container-identifiers",
                                            QStringList{starter.cloudKit()->containerIdentifier}},
                                           {"com.apple.developer.icloud-services", QStringList{"CloudKit"}},
                                           {"com.apple.developer.icloud-container-environment", "Production"}};
                    }()),
              "ok");
}

TEST_F(VaultProductConfigurationEntitlements, AnyDepartureIsAMismatch) {
    // An invalid QVariant, written as {}, removes the key instead of setting it.
    const auto changed = [](bool withCloudKit, const char* name, const QVariant& value) {
        QVariantMap map = entitlements(withCloudKit);
        if (value.isValid())
            map.insert(QString::fromUtf8(name), value);
        else
            map.remove(QString::fromUtf8(name));
        return map;
    };
    // Both demonstrations, and a product with no team or access group, are refused for any map.
    // For products, an entry that is changed, missing, of the wrong type or extra is a mismatch.
    // So is any iCloud entry without a backend, even an empty container list.
    const struct {
        const char* what;
        VaultProductConfiguration configuration;
        QVariantMap entitlements;
    } rows[] = {
        {"a demonstration", VaultProductConfiguration::isolatedDemo(), entitlements(false)},
        {"the maker's demonstration", VaultProductConfiguration::morvaneDemo(), entitlements(false)},
        {"no team or access group", VaultProductConfiguration::morvane(), entitlements(false)},
        {"application identifier other", product(true),
         changed(true, "com.apple.application-identifier", "ABCDE12345.org.example.other")},
        {"application identifier missing", product(true), changed(true, "com.apple.application-identifier", {})},
        {"team a list", product(true), changed(true, "com.apple.developer.team-identifier", QStringList{"ABCDE12345"})},
        {"second access group", product(true),
         changed(true, "keychain-access-groups", QStringList{"ABCDE12345.org.example.vault", "ABCDE12345.other"})},
        {"access group a text", product(true), changed(true, "keychain-access-groups", "ABCDE12345.org.example.vault")},
        {"container other", product(true),
         changed(true, "com.apple.developer.icloud-container-identifiers", QStringList{"iCloud.other"})},
        {"services missing", product(true), changed(true, "com.apple.developer.icloud-services", {})},
        {"environment lower case", product(true),
         changed(true, "com.apple.developer.icloud-container-environment", "production")},
        {"iCloud without backend", product(false),
         changed(false, "com.apple.developer.icloud-services", QStringList{"CloudKit"})},
        {"iCloud container without backend", product(false),
         changed(false, "com.apple.developer.icloud-container-identifiers", QStringList{})},
    };
    for (const auto& row : rows)
        EXPECT_EQ(check(row.configuration, row.entitlements), "identityMismatch") << row.what;
}

} // namespace
} // namespace hortel
