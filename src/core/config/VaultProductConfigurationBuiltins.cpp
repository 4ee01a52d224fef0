/*
 * Builds the maker's fixed product configurations and the on-demand isolated demo, and holds the
 * identity check and the path helpers, none of which need JSON. Each built-in is a function-local
 * static, built on first call and shared afterwards. The starter, demo and isolated demo take
 * their storage namespace, preferences suite, bookmark key, biometric service and backup folder
 * from their one bundle identifier. The morvane product keeps fixed names of its own. The path
 * helpers only join text with '/' and touch no file system.
 */
#include "config/VaultProductConfiguration.h"

#include "config/VaultProductConfigurationError.h"

namespace hortel {
namespace {

// Shared by all three built-ins and the isolated demo, but the built-in artifact names spell the
// same version in their own literals, so both must change together.
const QString productVersion = QStringLiteral("0.4.5");

// For bundle "x.y" gives "x.y.backupFolderBookmark"; morvane() uses a fixed key that is not tied
// to its bundle.
QString bookmarkKeyOf(const QString& bundle) {
    return bundle + QStringLiteral(".backupFolderBookmark");
}
// Gives "<bundle>.biometric.v1", the same pattern that morvane() writes out by hand.
QString biometricServiceOf(const QString& bundle) {
    return bundle + QStringLiteral(".biometric.v1");
}

// Adds '/' only when base lacks one, so ("a", "b") and ("a/", "b") both give "a/b", and an empty
// base gives "/b". A leading '/' in component is kept.
QString joinPath(const QString& base, const QString& component) {
    return base.endsWith(QLatin1Char('/')) ? base + component : base + QLatin1Char('/') + component;
}

} // namespace

const VaultProductConfiguration& VaultProductConfiguration::morvane() {
    // Has no team, keychain group or CloudKit, so validateSignedEntitlements() on it always
    // throws. It is not passed through validate() here.
    static const VaultProductConfiguration configuration(
        Mode::morvane, Branding::morvane(), maker::reverseDnsPrefix() + QStringLiteral(".hortel"), std::nullopt,
        QStringLiteral("MorvaneHortel"), std::nullopt, QStringLiteral("MorvaneHortel.backupFolderBookmark"),
        maker::reverseDnsPrefix() + QStringLiteral(".hortel.biometric.v1"), std::nullopt,
        {QStringLiteral("01-morvane-arbeitsordner"), QStringLiteral("Morvane-Hortel-Sicherungen")},
        VaultLegacyNames::morvane(), std::nullopt, productVersion,
        QStringLiteral("Morvane-Hortel-0.4.5-macOS-arm64.zip"), maker::productPage());
    return configuration;
}

const VaultProductConfiguration& VaultProductConfiguration::morvaneStarter() {
    // The lambda computes bundle and team once and reuses them in the CloudKit entry and in every
    // derived name. The CloudKit entry repeats the product's team and bundle, with container
    // "iCloud." + bundle and the production environment.
    static const VaultProductConfiguration configuration = [] {
        const QString bundle = maker::reverseDnsPrefix() + QStringLiteral(".hortel.starter");
        const QString team = maker::teamIdentifier();
        const VaultCloudKitConfiguration cloudKit{team,
                                                  bundle,
                                                  QStringLiteral("iCloud.") + bundle,
                                                  VaultCloudKitConfiguration::Environment::production,
                                                  QStringLiteral("VaultCipherStarterJournalV1"),
                                                  1};
        return VaultProductConfiguration(
            Mode::morvaneStarter, Branding::morvane(), bundle, team, bundle, bundle, bookmarkKeyOf(bundle),
            biometricServiceOf(bundle), team + QLatin1Char('.') + bundle, {bundle, QStringLiteral("backups")},
            VaultLegacyNames::namespaced(bundle), cloudKit, productVersion,
            QStringLiteral("Morvane-Hortel-Starter-0.4.5-macOS-arm64.zip"), maker::contactPage());
    }();
    return configuration;
}

const VaultProductConfiguration& VaultProductConfiguration::morvaneDemo() {
    // Like the starter but without team, keychain group or CloudKit. Its identifier ends in
    // ".demo".
    static const VaultProductConfiguration configuration = [] {
        const QString bundle = maker::reverseDnsPrefix() + QStringLiteral(".hortel.demo");
        return VaultProductConfiguration(
            Mode::morvaneDemo, Branding::morvane(), bundle, std::nullopt, bundle, bundle, bookmarkKeyOf(bundle),
            biometricServiceOf(bundle), std::nullopt, {bundle, QStringLiteral("backups")},
            VaultLegacyNames::namespaced(bundle), std::nullopt, productVersion,
            QStringLiteral("Morvane-Hortel-Demo-0.4.5-macOS-arm64.zip"), maker::contactPage());
    }();
    return configuration;
}

const VaultProductConfiguration& VaultProductConfiguration::compiledDefault() {
    // Without a manifest, load() accepts only this configuration's bundle identifier.
    return morvane();
}

VaultProductConfiguration VaultProductConfiguration::isolatedDemo(const QString& identifier,
                                                                  const QString& displayName) {
    // The fixed placeholder team feeds both teamIdentifier and the keychain group
    // "DEMOTEAM00.<identifier>".
    const QString team = QStringLiteral("DEMOTEAM00");
    const Branding branding{displayName,
                            displayName,
                            QStringLiteral("D"),
                            std::nullopt,
                            QStringLiteral("356AC3"),
                            QStringLiteral("6C9CE8"),
                            QStringLiteral("20447F")};
    VaultProductConfiguration configuration(
        Mode::isolatedDemo, branding, identifier, team, identifier, identifier, bookmarkKeyOf(identifier),
        biometricServiceOf(identifier), team + QLatin1Char('.') + identifier, {identifier, QStringLiteral("backups")},
        VaultLegacyNames::namespaced(identifier), std::nullopt, productVersion, identifier + QStringLiteral(".zip"),
        std::nullopt);
    // Validated before returning, unlike the static built-ins, so an unusable identifier or
    // display name throws here.
    configuration.validate();
    return configuration;
}

void VaultProductConfiguration::validateCompiledIdentity() const {
    // Suffixes compare case-sensitively, so "a.b.demo" counts as a demo identifier but "a.b.Demo"
    // does not.
    const bool demoIdentifier =
        bundleIdentifier_.endsWith(QLatin1String(".demo")) || bundleIdentifier_.endsWith(QLatin1String(".diduvovav"));
    // Both demo modes land here, but morvaneDemo passes whatever its identifier is; only
    // isolatedDemo needs the suffix. Outside demos, only mode product is refused a demo
    // identifier, and morvane and morvaneStarter are not checked.
    if (isDemo()) {
        if (mode_ != Mode::morvaneDemo && !demoIdentifier)
            throw VaultProductConfigurationError::identityMismatch();
    } else if (mode_ == Mode::product && demoIdentifier) {
        throw VaultProductConfigurationError::identityMismatch();
    }
}

QString VaultProductConfiguration::storageURL(const QString& base) const {
    // With base "/data" and namespace "MorvaneHortel", gives "/data/MorvaneHortel/vault.json".
    return joinPath(joinPath(base, storageNamespace_), QStringLiteral("vault.json"));
}

QString VaultProductConfiguration::backupURL(const QString& base) const {
    // For morvane with base "/b", gives "/b/01-morvane-arbeitsordner/Morvane-Hortel-Sicherungen";
    // an empty component list returns base unchanged.
    QString path = base;
    for (const QString& component : legacyDirectoryComponents_)
        path = joinPath(path, component);
    return path;
}

} // namespace hortel
