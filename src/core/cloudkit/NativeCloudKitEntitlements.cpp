/*
 * Builds the cloud entitlement set this build carries and checks a given set against a cloud
 * configuration. current() derives the container and application identifiers from the maker's
 * build settings, using the same five keys that keys() lists. validate() runs the configuration's
 * own check first, then requires each key to hold exactly the expected value with the expected
 * variant type, so a set built by current() for a matching configuration passes. Every failed rule
 * throws the same unavailable error.
 */
#include "cloudkit/NativeCloudKitEntitlements.h"

#include "cloudkit/CloudKitCipherError.h"
#include "config/MakerBuildSettings.h"

namespace hortel::NativeCloudKitEntitlements {
namespace {

const QString environmentKey = QStringLiteral("com.apple.developer.icloud-container-environment");
const QString containersKey = QStringLiteral("com.apple.developer.icloud-container-identifiers");
const QString servicesKey = QStringLiteral("com.apple.developer.icloud-services");
const QString teamKey = QStringLiteral("com.apple.developer.team-identifier");
const QString applicationKey = QStringLiteral("com.apple.application-identifier");

// Only a QString variant counts: a byte array or number that converts to the same text still
// fails.
bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

bool textEquals(const QVariantMap& entitlements, const QString& key, const QString& expected) {
    const QVariant value = entitlements.value(key);
    return isText(value) && value.toString() == expected;
}

// Requires a QStringList variant, so a single QString holding the expected text does not count;
// the match is exact and case-sensitive.
bool listContains(const QVariantMap& entitlements, const QString& key, const QString& expected) {
    const QVariant value = entitlements.value(key);
    if (value.typeId() != QMetaType::QStringList)
        return false;
    return value.toStringList().contains(expected, Qt::CaseSensitive);
}

} // namespace

const QStringList& keys() {
    // Built once on first call; the returned reference stays valid for the program's life.
    static const QStringList names{environmentKey, containersKey, servicesKey, teamKey, applicationKey};
    return names;
}

QVariantMap current() {
    // The one product of the maker's that synchronises through the cloud database.
    const QString bundle = maker::reverseDnsPrefix() + QStringLiteral(".hortel.starter");
    const QString team = maker::teamIdentifier();
    return {
        {environmentKey, QStringLiteral("Production")},
        {containersKey, QStringList{QStringLiteral("iCloud.") + bundle}},
        {servicesKey, QStringList{QStringLiteral("CloudKit")}},
        {teamKey, team},
        {applicationKey, team + QLatin1Char('.') + bundle},
    };
}

void validate(const QVariantMap& entitlements, const VaultCloudKitConfiguration& configuration) {
    configuration.validate();
    // Every environment other than production is expected as "Development".
    const QString environment = configuration.environment == VaultCloudKitConfiguration::Environment::production
                                    ? QStringLiteral("Production")
                                    : QStringLiteral("Development");
    // The && chain stops at the first failing rule; the application identifier must be team, a
    // dot, then bundle, e.g. "T.com.example.app".
    const bool fits = textEquals(entitlements, environmentKey, environment) &&
                      listContains(entitlements, containersKey, configuration.containerIdentifier) &&
                      listContains(entitlements, servicesKey, QStringLiteral("CloudKit")) &&
                      textEquals(entitlements, teamKey, configuration.teamIdentifier) &&
                      textEquals(entitlements, applicationKey,
                                 configuration.teamIdentifier + QLatin1Char('.') + configuration.bundleIdentifier);
    if (!fits)
        throw CloudKitCipherError::unavailable();
}

} // namespace hortel::NativeCloudKitEntitlements
