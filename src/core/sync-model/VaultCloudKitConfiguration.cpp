/*
 * Reads the CloudKit settings from a metadata map, checks them, and stores them as JSON. from()
 * returns nothing when no CloudKit key is present. Once any is present, all six values must be
 * there with the right types, or it throws invalidConfiguration. fromJson rebuilds a stored
 * configuration without calling validate. Equality and hashing compare the texts up to canonical
 * equivalence, so equal configurations always hash alike.
 */
#include "sync-model/VaultCloudKitConfiguration.h"

#include "foundation/BoundedText.h"
#include "foundation/Json.h"
#include "model/TextEquality.h"
#include "sync-model/VaultSyncBackendError.h"

#include <cmath>
#include <limits>

namespace hortel {
namespace {

// Each of the four texts is checked with isBoundedText against this limit in validate().
constexpr qsizetype maxTextBytes = 256;

const QString teamKey = QStringLiteral("MorvaneCloudKitTeamIdentifier");
const QString containerKey = QStringLiteral("MorvaneCloudKitContainerIdentifier");
const QString environmentKey = QStringLiteral("MorvaneCloudKitEnvironment");
const QString zoneKey = QStringLiteral("MorvaneCloudKitZoneName");
const QString schemaKey = QStringLiteral("MorvaneCloudKitSchemaVersion");
// Not among the keys that decide whether CloudKit is configured, though from() requires it once
// any of them is present.
const QString bundleKey = QStringLiteral("CFBundleIdentifier");

QString metadataText(const QVariantMap& metadata, const QString& key) {
    const auto it = metadata.constFind(key);
    // A present value of a non-string type, such as a number, is rejected like a missing one.
    if (it == metadata.constEnd() || it->typeId() != QMetaType::QString)
        throw VaultSyncBackendError::invalidConfiguration();
    return it->toString();
}

// Integer-valued numbers qualify; numeric texts and Booleans do not.
qint64 metadataInteger(const QVariantMap& metadata, const QString& key) {
    const auto it = metadata.constFind(key);
    if (it == metadata.constEnd())
        throw VaultSyncBackendError::invalidConfiguration();
    switch (it->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return it->toLongLong();
    case QMetaType::ULongLong:
        if (it->toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
            return it->toLongLong();
        break;
    case QMetaType::Double: {
        const double number = it->toDouble();
        if (number >= -9007199254740992.0 && number <= 9007199254740992.0 && std::trunc(number) == number)
            return qint64(number);
        break;
    }
    default:
        break;
    }
    throw VaultSyncBackendError::invalidConfiguration();
}

} // namespace

std::optional<VaultCloudKitConfiguration::Environment>
VaultCloudKitConfiguration::environmentFromRawValue(const QString& text) {
    // The match is case-sensitive, so "Production" gives nullopt.
    if (text == QLatin1String("development"))
        return Environment::development;
    if (text == QLatin1String("production"))
        return Environment::production;
    return std::nullopt;
}

QString VaultCloudKitConfiguration::rawValue(Environment environment) {
    // Every environment other than development maps to "production".
    return environment == Environment::development ? QStringLiteral("development") : QStringLiteral("production");
}

void VaultCloudKitConfiguration::validate() const {
    // Only schema version 1 is accepted.
    if (schemaVersion != 1)
        throw VaultSyncBackendError::invalidConfiguration();
    for (const QString* text : {&teamIdentifier, &bundleIdentifier, &containerIdentifier, &zoneName}) {
        if (!isBoundedText(*text, maxTextBytes))
            throw VaultSyncBackendError::invalidConfiguration();
    }
}

std::optional<VaultCloudKitConfiguration> VaultCloudKitConfiguration::from(const QVariantMap& metadata) {
    // A map holding only CFBundleIdentifier returns nullopt rather than throwing.
    const bool anyCloudKitKey = metadata.contains(teamKey) || metadata.contains(containerKey) ||
                                metadata.contains(environmentKey) || metadata.contains(zoneKey) ||
                                metadata.contains(schemaKey);
    if (!anyCloudKitKey)
        return std::nullopt;

    VaultCloudKitConfiguration configuration;
    configuration.teamIdentifier = metadataText(metadata, teamKey);
    configuration.containerIdentifier = metadataText(metadata, containerKey);
    const auto environment = environmentFromRawValue(metadataText(metadata, environmentKey));
    if (!environment)
        throw VaultSyncBackendError::invalidConfiguration();
    configuration.environment = *environment;
    configuration.zoneName = metadataText(metadata, zoneKey);
    configuration.schemaVersion = metadataInteger(metadata, schemaKey);
    configuration.bundleIdentifier = metadataText(metadata, bundleKey);
    // Checks the schema version and the text bounds only after every value has been read.
    configuration.validate();
    return configuration;
}

QJsonObject VaultCloudKitConfiguration::toJson() const {
    return QJsonObject{
        {QStringLiteral("teamIdentifier"), teamIdentifier},
        {QStringLiteral("bundleIdentifier"), bundleIdentifier},
        {QStringLiteral("containerIdentifier"), containerIdentifier},
        {QStringLiteral("environment"), rawValue(environment)},
        {QStringLiteral("zoneName"), zoneName},
        {QStringLiteral("schemaVersion"), schemaVersion},
    };
}

VaultCloudKitConfiguration VaultCloudKitConfiguration::fromJson(const QJsonObject& object) {
    VaultCloudKitConfiguration configuration;
    configuration.teamIdentifier = json::requireString(object, QStringLiteral("teamIdentifier"));
    configuration.bundleIdentifier = json::requireString(object, QStringLiteral("bundleIdentifier"));
    configuration.containerIdentifier = json::requireString(object, QStringLiteral("containerIdentifier"));
    const auto environment = environmentFromRawValue(json::requireString(object, QStringLiteral("environment")));
    if (!environment)
        throw json::DecodeError("environment: unknown value");
    configuration.environment = *environment;
    configuration.zoneName = json::requireString(object, QStringLiteral("zoneName"));
    // Neither the schema version nor the text bounds are checked here.
    configuration.schemaVersion = json::requireInteger(object, QStringLiteral("schemaVersion"));
    return configuration;
}

bool operator==(const VaultCloudKitConfiguration& a, const VaultCloudKitConfiguration& b) {
    // Texts compare by canonical equivalence, not code unit by code unit.
    return canonicallyEqual(a.teamIdentifier, b.teamIdentifier) &&
           canonicallyEqual(a.bundleIdentifier, b.bundleIdentifier) &&
           canonicallyEqual(a.containerIdentifier, b.containerIdentifier) && a.environment == b.environment &&
           canonicallyEqual(a.zoneName, b.zoneName) && a.schemaVersion == b.schemaVersion;
}

size_t qHash(const VaultCloudKitConfiguration& configuration, size_t seed) noexcept {
    // canonicalHash matches canonicallyEqual, and the environment is hashed by its raw text,
    // keeping the hash consistent with ==.
    return qHashMulti(seed, canonicalHash(configuration.teamIdentifier), canonicalHash(configuration.bundleIdentifier),
                      canonicalHash(configuration.containerIdentifier),
                      VaultCloudKitConfiguration::rawValue(configuration.environment),
                      canonicalHash(configuration.zoneName), configuration.schemaVersion);
}

} // namespace hortel
