/*
 * Turns manifest bytes into a product configuration and back, and checks a configuration against a
 * bundle and against a process's signing entitlements. Reading runs decode(), then fromJson(),
 * then validate(), with a size cap before and a bundle identifier match after. load() chooses
 * between a manifest and the compiled default and then runs validateCompiledIdentity(). The bundle
 * overload also requires that any named logo resource starts with the bytes of pngSignature. The
 * key tables here let fromJson() refuse unknown keys before it reads any value.
 */
#include "config/VaultBundle.h"
#include "config/VaultProductConfiguration.h"
#include "config/VaultProductConfigurationError.h"
#include "foundation/Json.h"

#include <QJsonArray>
#include <QSet>

namespace hortel {
namespace {

// load(const VaultBundle&) reads exactly this many bytes of a named logo and requires them to
// equal this table.
const QByteArray pngSignature = QByteArray::fromHex("89504e470d0a1a0a");

// Throws invalid on the first key outside allowed; an empty object always passes.
void requireOnlyKeys(const QJsonObject& object, const QSet<QString>& allowed) {
    for (const QString& key : object.keys()) {
        if (!allowed.contains(key))
            throw VaultProductConfigurationError::invalid();
    }
}

// The seventeen keys that fromJson() accepts at the top level. toJson() writes only these, so its
// output passes this check, and a new field has to be added in both places.
const QSet<QString>& topLevelKeys() {
    static const QSet<QString> keys{
        QStringLiteral("schemaVersion"),
        QStringLiteral("mode"),
        QStringLiteral("branding"),
        QStringLiteral("bundleIdentifier"),
        QStringLiteral("teamIdentifier"),
        QStringLiteral("storageNamespace"),
        QStringLiteral("preferencesSuite"),
        QStringLiteral("bookmarkKey"),
        QStringLiteral("biometricService"),
        QStringLiteral("keychainAccessGroup"),
        QStringLiteral("legacyDirectoryComponents"),
        QStringLiteral("legacyNames"),
        QStringLiteral("cloudKit"),
        QStringLiteral("version"),
        QStringLiteral("artifactName"),
        QStringLiteral("downloadPage"),
        QStringLiteral("updateMode"),
    };
    return keys;
}

// The nested objects with the keys each may hold, in the order they are checked.
const QList<std::pair<QString, QSet<QString>>>& nestedKeys() {
    // A new field in Branding, VaultLegacyNames or VaultCloudKitConfiguration must be added here
    // as well, or fromJson() refuses manifests that carry it.
    static const QList<std::pair<QString, QSet<QString>>> keys{
        {QStringLiteral("branding"),
         {QStringLiteral("displayName"), QStringLiteral("shortName"), QStringLiteral("logoSymbol"),
          QStringLiteral("logoAsset"), QStringLiteral("accent"), QStringLiteral("lightAccent"),
          QStringLiteral("darkAccent")}},
        {QStringLiteral("legacyNames"),
         {QStringLiteral("current"), QStringLiteral("syncDirectory"), QStringLiteral("exportFile"),
          QStringLiteral("rescuePrefix"), QStringLiteral("snapshotPrefix")}},
        {QStringLiteral("cloudKit"),
         {QStringLiteral("teamIdentifier"), QStringLiteral("bundleIdentifier"), QStringLiteral("containerIdentifier"),
          QStringLiteral("environment"), QStringLiteral("zoneName"), QStringLiteral("schemaVersion")}},
    };
    return keys;
}

// Turns a missing key into null so that callers treat absent and explicit null alike; fromJson()
// therefore reads "cloudKit": null as no CloudKit.
QJsonValue optionalValue(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

// Passed as the converter to json::insertOptional for the optional text fields.
QJsonValue fromText(const QString& text) {
    return text;
}

// The entitlement holds exactly this text.
bool entitlementIs(const QVariantMap& entitlements, const QString& name, const QString& expected) {
    // A missing entitlement, a non-string value such as a list holding the same text, or a
    // different text all give false.
    const auto it = entitlements.constFind(name);
    return it != entitlements.constEnd() && it->typeId() == QMetaType::QString && it->toString() == expected;
}

// The entitlement is a list of texts holding exactly this one text.
bool entitlementIsSingleList(const QVariantMap& entitlements, const QString& name, const QString& expected) {
    // Both list forms are accepted, QStringList and QVariantList of strings. An empty list, two
    // entries or a non-string entry give false.
    const auto it = entitlements.constFind(name);
    if (it == entitlements.constEnd())
        return false;
    if (it->typeId() == QMetaType::QStringList)
        return it->toStringList() == QStringList{expected};
    if (it->typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = it->toList();
    // So ["g"] matches "g", while ["g", "g"] and [1] do not.
    return list.size() == 1 && list.front().typeId() == QMetaType::QString && list.front().toString() == expected;
}

} // namespace

// schemaVersion_ and updateMode_ are written even though construction fixes them, because
// fromJson() requires both keys.
QJsonObject VaultProductConfiguration::toJson() const {
    QJsonObject object{
        {QStringLiteral("schemaVersion"), schemaVersion_},
        {QStringLiteral("mode"), rawValue(mode_)},
        {QStringLiteral("branding"), branding_.toJson()},
        {QStringLiteral("bundleIdentifier"), bundleIdentifier_},
        {QStringLiteral("storageNamespace"), storageNamespace_},
        {QStringLiteral("bookmarkKey"), bookmarkKey_},
        {QStringLiteral("biometricService"), biometricService_},
        {QStringLiteral("legacyDirectoryComponents"), QJsonArray::fromStringList(legacyDirectoryComponents_)},
        {QStringLiteral("legacyNames"), legacyNames_.toJson()},
        {QStringLiteral("version"), version_},
        {QStringLiteral("artifactName"), artifactName_},
        {QStringLiteral("updateMode"), updateMode_},
    };
    json::insertOptional(object, QStringLiteral("teamIdentifier"), teamIdentifier_, fromText);
    json::insertOptional(object, QStringLiteral("preferencesSuite"), preferencesSuite_, fromText);
    json::insertOptional(object, QStringLiteral("keychainAccessGroup"), keychainAccessGroup_, fromText);
    json::insertOptional(object, QStringLiteral("cloudKit"), cloudKit_,
                         [](const VaultCloudKitConfiguration& c) { return c.toJson(); });
    json::insertOptional(object, QStringLiteral("downloadPage"), downloadPage_, fromText);
    return object;
}

VaultProductConfiguration VaultProductConfiguration::fromJson(const QJsonObject& object) {
    // Every key is checked before any field is read.
    requireOnlyKeys(object, topLevelKeys());
    // Absent or null nested entries skip this check. Required ones such as branding are caught
    // later by requireObject.
    for (const auto& [name, allowed] : nestedKeys()) {
        const QJsonValue nested = optionalValue(object, name);
        if (!nested.isNull())
            requireOnlyKeys(json::toObject(nested), allowed);
    }

    VaultProductConfiguration configuration;
    // Taken from the manifest, so a configuration from fromJson() can carry a schema version other
    // than the constructor's 1.
    configuration.schemaVersion_ = json::requireInteger(object, QStringLiteral("schemaVersion"));
    // Unknown mode text throws json::DecodeError, not a configuration error, because the
    // comparison is exact: "Product" is unknown.
    const auto mode = modeFromRawValue(json::requireString(object, QStringLiteral("mode")));
    if (!mode)
        throw json::DecodeError("mode: unknown value");
    configuration.mode_ = *mode;
    configuration.branding_ = Branding::fromJson(json::requireObject(object, QStringLiteral("branding")));
    configuration.bundleIdentifier_ = json::requireString(object, QStringLiteral("bundleIdentifier"));
    configuration.teamIdentifier_ = json::optionalString(object, QStringLiteral("teamIdentifier"));
    configuration.storageNamespace_ = json::requireString(object, QStringLiteral("storageNamespace"));
    configuration.preferencesSuite_ = json::optionalString(object, QStringLiteral("preferencesSuite"));
    configuration.bookmarkKey_ = json::requireString(object, QStringLiteral("bookmarkKey"));
    configuration.biometricService_ = json::requireString(object, QStringLiteral("biometricService"));
    configuration.keychainAccessGroup_ = json::optionalString(object, QStringLiteral("keychainAccessGroup"));
    // Keeps the array order, which backupURL() follows when it joins the components.
    for (const QJsonValue& component : json::requireArray(object, QStringLiteral("legacyDirectoryComponents")))
        configuration.legacyDirectoryComponents_.append(json::toString(component));
    configuration.legacyNames_ = VaultLegacyNames::fromJson(json::requireObject(object, QStringLiteral("legacyNames")));
    // Handles absent and null the same way as the nested key check above.
    const QJsonValue cloudKit = optionalValue(object, QStringLiteral("cloudKit"));
    if (!cloudKit.isNull())
        configuration.cloudKit_ = VaultCloudKitConfiguration::fromJson(json::toObject(cloudKit));
    configuration.version_ = json::requireString(object, QStringLiteral("version"));
    configuration.artifactName_ = json::requireString(object, QStringLiteral("artifactName"));
    configuration.downloadPage_ = json::optionalString(object, QStringLiteral("downloadPage"));
    // Required, and it overwrites the "manual" default with whatever text the manifest holds.
    configuration.updateMode_ = json::requireString(object, QStringLiteral("updateMode"));

    // Runs only after every field is set, so validate() sees the whole configuration.
    configuration.validate();
    return configuration;
}

VaultProductConfiguration VaultProductConfiguration::decode(const QByteArray& bytes,
                                                            const std::optional<QString>& expectedBundleIdentifier) {
    // A manifest of exactly 65536 bytes is parsed; one of 65537 bytes is refused before parsing.
    if (bytes.size() > maxManifestBytes)
        throw VaultProductConfigurationError::invalid();
    VaultProductConfiguration configuration = fromJson(json::parseObject(bytes));
    // Checked after fromJson() has validated the content, so an invalid manifest throws its own
    // error first. With no expected identifier, any bundle identifier is accepted.
    if (expectedBundleIdentifier && *expectedBundleIdentifier != configuration.bundleIdentifier_)
        throw VaultProductConfigurationError::identityMismatch();
    return configuration;
}

VaultProductConfiguration VaultProductConfiguration::load(const std::optional<QByteArray>& manifestData,
                                                          const std::optional<QString>& bundleIdentifier) {
    // A missing bundle identifier counts as a missing manifest even when manifest bytes are given.
    if (!bundleIdentifier)
        throw VaultProductConfigurationError::missingManifest();
    // For example, an application whose identifier differs from morvane()'s and that ships no
    // manifest gets missingManifest instead of the compiled default.
    if (!manifestData && compiledDefault().bundleIdentifier_ != *bundleIdentifier)
        throw VaultProductConfigurationError::missingManifest();
    VaultProductConfiguration configuration =
        manifestData ? decode(*manifestData, bundleIdentifier) : compiledDefault();
    // Applies to both paths, the decoded manifest and the compiled default copy alike.
    configuration.validateCompiledIdentity();
    return configuration;
}

VaultProductConfiguration VaultProductConfiguration::load(const VaultBundle& bundle) {
    std::optional<QByteArray> manifest;
    // One byte past the bound, so that an oversized manifest is refused without reading it whole.
    if (bundle.resourceKind(manifestResourceName()) != VaultBundle::ResourceKind::missing)
        manifest = bundle.readResource(manifestResourceName(), maxManifestBytes + 1);

    // An absent bundle identifier leads to missingManifest inside load().
    VaultProductConfiguration configuration = load(manifest, bundle.bundleIdentifier());

    // A named logo must exist, must not be a directory, and its first bytes must equal
    // pngSignature; any other outcome throws invalid.
    if (const auto& logo = configuration.branding_.logoAsset) {
        const VaultBundle::ResourceKind kind = bundle.resourceKind(*logo);
        if (kind == VaultBundle::ResourceKind::missing || kind == VaultBundle::ResourceKind::directory)
            throw VaultProductConfigurationError::invalid();
        if (bundle.readResource(*logo, pngSignature.size()) != pngSignature)
            throw VaultProductConfigurationError::invalid();
    }
    return configuration;
}

void VaultProductConfiguration::validateSignedEntitlements(const QVariantMap& entitlements) const {
    // Every failed check throws identityMismatch. The checks run in order and stop at the first
    // failure.
    const auto require = [](bool condition) {
        if (!condition)
            throw VaultProductConfigurationError::identityMismatch();
    };
    // A demo configuration is never accepted as a signed build.
    require(!isDemo());
    // Both must be present before they are dereferenced below.
    require(teamIdentifier_ && keychainAccessGroup_);
    const QString& team = *teamIdentifier_;
    // For team "T" and bundle "a.b", the application identifier must be exactly "T.a.b".
    require(entitlementIs(entitlements, QStringLiteral("com.apple.application-identifier"),
                          team + QLatin1Char('.') + bundleIdentifier_));
    require(entitlementIs(entitlements, QStringLiteral("com.apple.developer.team-identifier"), team));
    require(entitlementIsSingleList(entitlements, QStringLiteral("keychain-access-groups"), *keychainAccessGroup_));
    // With CloudKit, the container must be the only listed container, "CloudKit" the only service,
    // and the environment text must match the configured environment exactly.
    if (cloudKit_) {
        require(entitlementIsSingleList(entitlements,
                                        QStringLiteral("com.apple.developer.icloud-container-identifiers"),
                                        cloudKit_->containerIdentifier));
        require(entitlementIsSingleList(entitlements, QStringLiteral("com.apple.developer.icloud-services"),
                                        QStringLiteral("CloudKit")));
        const bool production = cloudKit_->environment == VaultCloudKitConfiguration::Environment::production;
        require(entitlementIs(entitlements, QStringLiteral("com.apple.developer.icloud-container-environment"),
                              production ? QStringLiteral("Production") : QStringLiteral("Development")));
    } else {
        // Without CloudKit, any entitlement whose name starts with the iCloud prefix is refused,
        // whatever its value.
        for (const QString& name : entitlements.keys())
            require(!name.startsWith(QLatin1String("com.apple.developer.icloud-")));
    }
}

} // namespace hortel
