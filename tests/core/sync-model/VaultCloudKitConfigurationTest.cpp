/*
 * Tests the CloudKit backend configuration: its default schema version, the rules validate()
 * applies to each text field and to the version, and the exact environment raw values. It also
 * covers the six-key JSON form and its strict decoding, equality and hashing, and building a
 * configuration from a metadata map. Helpers build one valid sample and turn validation into a
 * boolean, and every refusal must be the invalidConfiguration backend error. The metadata fixture
 * shows that a map without any backend key gives no configuration, while any partial or mistyped
 * set is an error.
 */
#include "sync-model/VaultCloudKitConfiguration.h"
#include "foundation/Json.h"
#include "sync-model/VaultSyncBackendError.h"

#include <QHash>

#include <gtest/gtest.h>

#include <functional>
#include <unordered_map>

namespace hortel {
namespace {

using Environment = VaultCloudKitConfiguration::Environment;

// The one valid configuration every case starts from; its five arguments leave schemaVersion at
// its default.
VaultCloudKitConfiguration sample() {
    return {QStringLiteral("ABCDE12345"), QStringLiteral("org.example.app"), QStringLiteral("iCloud.org.example.app"),
            Environment::production, QStringLiteral("VaultCipherJournalV1")};
}

// Returns false only for the invalidConfiguration error; any other VaultSyncBackendError fails the
// expectation, and exceptions of other types leave the test.
bool passes(const VaultCloudKitConfiguration& configuration) {
    try {
        configuration.validate();
        return true;
    } catch (const VaultSyncBackendError& error) {
        EXPECT_EQ(error, VaultSyncBackendError::invalidConfiguration());
        return false;
    }
}

TEST(VaultCloudKitConfiguration, ConstructionDefaultsTheSchemaVersionToOne) {
    EXPECT_EQ(sample().schemaVersion, 1);
    EXPECT_TRUE(passes(sample()));
}

TEST(VaultCloudKitConfiguration, ValidateChecksSchemaVersionAndEachText) {
    using Field = QString VaultCloudKitConfiguration::*;
    const Field fields[] = {&VaultCloudKitConfiguration::teamIdentifier, &VaultCloudKitConfiguration::bundleIdentifier,
                            &VaultCloudKitConfiguration::containerIdentifier, &VaultCloudKitConfiguration::zoneName};
    // Length is bounded in UTF-8 bytes, not characters: 256 ASCII letters or 128 two-byte "ü"
    // pass, and one more fails. Empty text fails, a lone space passes untrimmed, and control,
    // invisible and format characters and a lone surrogate each fail.
    const struct {
        QString text;
        bool valid;
    } texts[] = {
        {QString(256, QLatin1Char('a')), true},
        {QString(257, QLatin1Char('a')), false},
        {QString(128, QChar(0x00FC)), true}, // 256 bytes of "ü"
        {QString(129, QChar(0x00FC)), false},
        {QString(), false},
        {QStringLiteral(" "), true}, // not trimmed
        {QStringLiteral("ABCDE12345\n"), false},
        {QStringLiteral("a\tb"), false},
        {QStringLiteral("Zone") + QChar(0x200B), false},                      // zero-width space
        {QStringLiteral("Zo") + QChar(0x00AD) + QStringLiteral("ne"), false}, // soft hyphen
        {QStringLiteral("a") + QChar(0x007F), false},
        {QStringLiteral("a") + QChar(0xFEFF), false}, // byte-order mark
        {QStringLiteral("a") + QChar(0xD800), false}, // lone surrogate
    };
    for (const Field field : fields) {
        for (const auto& row : texts) {
            VaultCloudKitConfiguration configuration = sample();
            // Only one field changes per case, so a failure points to that field's check.
            configuration.*field = row.text;
            EXPECT_EQ(passes(configuration), row.valid) << row.text.toStdString();
        }
    }
    // Only schema version 1 passes; zero, two and a negative value all fail.
    for (const qint64 version : {0, 2, -1}) {
        VaultCloudKitConfiguration configuration = sample();
        configuration.schemaVersion = version;
        EXPECT_FALSE(passes(configuration)) << version;
    }
    // The development environment is as valid as production.
    VaultCloudKitConfiguration development = sample();
    development.environment = Environment::development;
    EXPECT_TRUE(passes(development));
}

// The parser accepts only the exact lower-case words; other casing, a trailing space, empty text
// and an abbreviation give no value.
TEST(VaultCloudKitConfiguration, EnvironmentRawValuesAreExact) {
    EXPECT_EQ(VaultCloudKitConfiguration::environmentFromRawValue(QStringLiteral("development")),
              Environment::development);
    EXPECT_EQ(VaultCloudKitConfiguration::environmentFromRawValue(QStringLiteral("production")),
              Environment::production);
    for (const char* text : {"Production", "production ", "", "prod"})
        EXPECT_FALSE(VaultCloudKitConfiguration::environmentFromRawValue(QString::fromUtf8(text))) << text;
    EXPECT_EQ(VaultCloudKitConfiguration::rawValue(Environment::development), QStringLiteral("development"));
}

TEST(VaultCloudKitConfiguration, JsonWritesAllSixKeysAndReadsThemBack) {
    VaultCloudKitConfiguration configuration = sample();
    // toJson does not validate, so an out-of-range version is still written and read back
    // unchanged.
    configuration.schemaVersion = 7; // written whatever the value
    const QJsonObject object = configuration.toJson();
    // Keys come out in sorted order, as QJsonObject::keys returns them.
    EXPECT_EQ(object.keys(), (QStringList{"bundleIdentifier", "containerIdentifier", "environment", "schemaVersion",
                                          "teamIdentifier", "zoneName"}));
    EXPECT_EQ(object.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
    EXPECT_EQ(VaultCloudKitConfiguration::fromJson(object), configuration);
    // The compact bytes are fixed: keys sorted, schemaVersion as a bare number and environment as
    // its raw value.
    EXPECT_EQ(json::compact(sample().toJson()),
              QByteArray(R"({"bundleIdentifier":"org.example.app","containerIdentifier":"iCloud.org.example.app",)"
                         R"("environment":"production","schemaVersion":1,"teamIdentifier":"ABCDE12345",)"
                         R"("zoneName":"VaultCipherJournalV1"})"));
}

// fromJson needs all six keys with their exact JSON types, ignores unknown keys and checks only
// types, leaving content to validate().
TEST(VaultCloudKitConfiguration, JsonReadingRequiresEveryKeyAndIgnoresOthers) {
    const QJsonObject valid = sample().toJson();
    QJsonObject extra = valid;
    extra.insert(QStringLiteral("extra"), 1);
    EXPECT_EQ(VaultCloudKitConfiguration::fromJson(extra), sample());

    QJsonObject invalidZone = valid;
    invalidZone.insert(QStringLiteral("zoneName"), QString()); // decoding does not validate
    EXPECT_NO_THROW(VaultCloudKitConfiguration::fromJson(invalidZone));

    // Removing any one of the six keys makes decoding throw DecodeError.
    for (const QString& key : valid.keys()) {
        QJsonObject missing = valid;
        missing.remove(key);
        EXPECT_THROW(VaultCloudKitConfiguration::fromJson(missing), json::DecodeError) << key.toStdString();
    }
    // A string or fractional version, a number or null in a text field, and a wrongly cased
    // environment each fail decoding.
    const std::pair<const char*, QJsonValue> wrong[] = {
        {"environment", QStringLiteral("Production")},
        {"schemaVersion", QStringLiteral("1")},
        {"schemaVersion", 1.5},
        {"teamIdentifier", 5},
        {"zoneName", QJsonValue::Null},
    };
    for (const auto& [key, value] : wrong) {
        QJsonObject object = valid;
        object.insert(QString::fromUtf8(key), value);
        EXPECT_THROW(VaultCloudKitConfiguration::fromJson(object), json::DecodeError) << key;
    }
}

// Changing environment or schemaVersion alone breaks equality, and both std::unordered_map and
// QHash keep the two configurations as separate keys.
TEST(VaultCloudKitConfiguration, EqualityAndHashCoverEveryField) {
    VaultCloudKitConfiguration development = sample();
    development.environment = Environment::development;
    EXPECT_NE(development, sample());
    EXPECT_EQ(sample(), sample());
    EXPECT_EQ(qHash(sample()), qHash(sample()));

    std::unordered_map<VaultCloudKitConfiguration, int> clients{{sample(), 1}, {development, 2}};
    EXPECT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients.at(development), 2);
    QHash<VaultCloudKitConfiguration, int> qtClients{{sample(), 1}, {development, 2}};
    EXPECT_EQ(qtClients.size(), 2);

    VaultCloudKitConfiguration otherVersion = sample();
    otherVersion.schemaVersion = 2;
    EXPECT_NE(otherVersion, sample());
}

// Fixture for building a configuration from a metadata map holding the backend keys plus the
// bundle identifier key.
class VaultCloudKitMetadata : public ::testing::Test {
protected:
    // A complete map whose values give exactly sample().
    static QVariantMap full() {
        return {
            {QStringLiteral("MorvaneCloudKitTeamIdentifier"), QStringLiteral("ABCDE12345")},
            {QStringLiteral("MorvaneCloudKitContainerIdentifier"), QStringLiteral("iCloud.org.example.app")},
            {QStringLiteral("MorvaneCloudKitEnvironment"), QStringLiteral("production")},
            {QStringLiteral("MorvaneCloudKitZoneName"), QStringLiteral("VaultCipherJournalV1")},
            {QStringLiteral("MorvaneCloudKitSchemaVersion"), 1},
            {QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.app")},
        };
    }
    // Fails the test if from() returns at all, and checks that the thrown error is
    // invalidConfiguration.
    static void expectInvalid(const QVariantMap& metadata, const char* what) {
        try {
            VaultCloudKitConfiguration::from(metadata);
            ADD_FAILURE() << "accepted: " << what;
        } catch (const VaultSyncBackendError& error) {
            EXPECT_EQ(error, VaultSyncBackendError::invalidConfiguration()) << what;
        }
    }
};

TEST_F(VaultCloudKitMetadata, FullMetadataGivesTheConfiguration) {
    EXPECT_EQ(VaultCloudKitConfiguration::from(full()), sample());
    // The schema version is accepted as int, as qint64 or as a whole double.
    QVariantMap wideInteger = full();
    wideInteger.insert(QStringLiteral("MorvaneCloudKitSchemaVersion"), qint64(1));
    EXPECT_EQ(VaultCloudKitConfiguration::from(wideInteger), sample());
    QVariantMap wholeNumber = full();
    wholeNumber.insert(QStringLiteral("MorvaneCloudKitSchemaVersion"), 1.0);
    EXPECT_EQ(VaultCloudKitConfiguration::from(wholeNumber), sample());
}

// With none of the backend keys, from() returns an empty result instead of throwing, even when the
// bundle identifier is present.
TEST_F(VaultCloudKitMetadata, NoCloudKitKeyGivesNothing) {
    EXPECT_FALSE(VaultCloudKitConfiguration::from({}));
    EXPECT_FALSE(VaultCloudKitConfiguration::from({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("a.b.c")}}));
}

TEST_F(VaultCloudKitMetadata, IncompleteOrMistypedMetadataIsInvalid) {
    // One backend key alone makes the backend count as configured, so the absent keys are an
    // error.
    expectInvalid({{QStringLiteral("MorvaneCloudKitZoneName"), QStringLiteral("VaultCipherJournalV1")}}, "zone only");
    // A value of any type marks the backend as present.
    expectInvalid({{QStringLiteral("MorvaneCloudKitSchemaVersion"), QVariant(true)}}, "boolean only");

    // Dropping any single key is refused, the bundle identifier included.
    for (const QString& key : full().keys()) {
        QVariantMap missing = full();
        missing.remove(key);
        expectInvalid(missing, qPrintable(key));
    }
    // Type errors and values that decode but fail validate() give the same error. This covers a
    // string, fractional or boolean version, version 2, a wrongly cased environment, a numeric
    // team, a byte array as bundle identifier, and an empty zone.
    const std::pair<const char*, QVariant> wrong[] = {
        {"MorvaneCloudKitSchemaVersion", QStringLiteral("1")},
        {"MorvaneCloudKitSchemaVersion", 1.5},
        {"MorvaneCloudKitSchemaVersion", true},
        {"MorvaneCloudKitSchemaVersion", 2}, // fails validate()
        {"MorvaneCloudKitEnvironment", QStringLiteral("Production")},
        {"MorvaneCloudKitTeamIdentifier", 12345},
        {"CFBundleIdentifier", QByteArray("org.example.app")},
        {"MorvaneCloudKitZoneName", QString()}, // fails validate()
    };
    for (const auto& [key, value] : wrong) {
        QVariantMap metadata = full();
        metadata.insert(QString::fromUtf8(key), value);
        expectInvalid(metadata, key);
    }
}

} // namespace
} // namespace hortel
