#pragma once

#include "config/MakerBuildSettings.h"
#include "config/VaultLegacyNames.h"
#include "sync-model/VaultCloudKitConfiguration.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace hortel {

class VaultBundle;

// One product build: its branding, the identity it must run under, every name derived from that identity and
// its release data. Immutable; construction always gives schema version 1 and update mode "manual".
class VaultProductConfiguration {
public:
    enum class Mode { morvane, morvaneStarter, morvaneDemo, product, isolatedDemo };

    struct Branding {
        QString displayName;
        QString shortName;
        QString logoSymbol;
        // Name of a PNG resource shown instead of the symbol.
        std::optional<QString> logoAsset;
        // RRGGBB, upper-case hexadecimal digits.
        QString accent;
        QString lightAccent;
        QString darkAccent;

        static const Branding& morvane();

        // No "logoAsset" key when it is absent.
        QJsonObject toJson() const;
        // Six texts required, "logoAsset" optional; others ignored. Throws json::DecodeError.
        static Branding fromJson(const QJsonObject& object);

        // Canonically equivalent texts are equal.
        friend bool operator==(const Branding& a, const Branding& b);
    };

    static constexpr qint64 maxManifestBytes = 65536;
    static QString manifestResourceName() { return QStringLiteral("VaultProductConfiguration.json"); }

    // Exact and case-sensitive.
    static std::optional<Mode> modeFromRawValue(const QString& text);
    static QString rawValue(Mode mode);

    VaultProductConfiguration(Mode mode, Branding branding, QString bundleIdentifier,
                              std::optional<QString> teamIdentifier, QString storageNamespace,
                              std::optional<QString> preferencesSuite, QString bookmarkKey, QString biometricService,
                              std::optional<QString> keychainAccessGroup, QStringList legacyDirectoryComponents,
                              VaultLegacyNames legacyNames, std::optional<VaultCloudKitConfiguration> cloudKit,
                              QString version, QString artifactName, std::optional<QString> downloadPage);

    qint64 schemaVersion() const { return schemaVersion_; }
    Mode mode() const { return mode_; }
    const Branding& branding() const { return branding_; }
    const QString& bundleIdentifier() const { return bundleIdentifier_; }
    const std::optional<QString>& teamIdentifier() const { return teamIdentifier_; }
    const QString& storageNamespace() const { return storageNamespace_; }
    // Absent: the standard settings.
    const std::optional<QString>& preferencesSuite() const { return preferencesSuite_; }
    const QString& bookmarkKey() const { return bookmarkKey_; }
    const QString& biometricService() const { return biometricService_; }
    const std::optional<QString>& keychainAccessGroup() const { return keychainAccessGroup_; }
    const QStringList& legacyDirectoryComponents() const { return legacyDirectoryComponents_; }
    const VaultLegacyNames& legacyNames() const { return legacyNames_; }
    const std::optional<VaultCloudKitConfiguration>& cloudKit() const { return cloudKit_; }
    const QString& version() const { return version_; }
    const QString& artifactName() const { return artifactName_; }
    const std::optional<QString>& downloadPage() const { return downloadPage_; }
    const QString& updateMode() const { return updateMode_; }

    bool isDemo() const { return mode_ == Mode::isolatedDemo || mode_ == Mode::morvaneDemo; }
    // The download page when it parses as a URL.
    std::optional<QUrl> contactURL() const;

    // Throws VaultProductConfigurationError (invalid, or identityMismatch for a CloudKit backend that does not
    // follow from the identity) or VaultSyncBackendError::invalidConfiguration.
    void validate() const;

    // The maker's built-in products, formed from the build settings.
    static const VaultProductConfiguration& morvane();
    static const VaultProductConfiguration& morvaneStarter();
    static const VaultProductConfiguration& morvaneDemo();
    // Used when the application ships no manifest.
    static const VaultProductConfiguration& compiledDefault();

    // A validated self-contained demonstration; throws the error of validate().
    static VaultProductConfiguration isolatedDemo(const QString& identifier = maker::demoIdentifier(),
                                                  const QString& displayName = QStringLiteral("Hortel-Demo"));

    // A demonstration must carry a demonstration identity and a product must not. Throws identityMismatch.
    void validateCompiledIdentity() const;

    // The vault file below a base folder: base/storageNamespace/vault.json. Creates nothing.
    QString storageURL(const QString& base) const;
    // The backup folder: base followed by each of legacyDirectoryComponents. Creates nothing.
    QString backupURL(const QString& base) const;

    // Absent optional fields are left out.
    QJsonObject toJson() const;
    // Strict: a key outside the defined set, at the top or in branding, legacyNames or cloudKit, is invalid
    // before any field is read. Malformed members throw json::DecodeError. Runs validate().
    static VaultProductConfiguration fromJson(const QJsonObject& object);
    // Manifest bytes: at most maxManifestBytes, read strictly and, when given, bound to the expected identifier.
    static VaultProductConfiguration decode(const QByteArray& bytes,
                                            const std::optional<QString>& expectedBundleIdentifier);
    // Without a manifest only the compiled default's own identifier gets the compiled default.
    static VaultProductConfiguration load(const std::optional<QByteArray>& manifestData,
                                          const std::optional<QString>& bundleIdentifier);
    // The running application's configuration, with the check of a named logo asset.
    static VaultProductConfiguration load(const VaultBundle& bundle);

    // Compares with the signing entitlements of a process. Throws identityMismatch.
    void validateSignedEntitlements(const QVariantMap& entitlements) const;

    friend bool operator==(const VaultProductConfiguration&, const VaultProductConfiguration&) = default;

private:
    VaultProductConfiguration() = default;
    void validateDerivedNames() const;

    qint64 schemaVersion_ = 1;
    Mode mode_ = Mode::product;
    Branding branding_;
    QString bundleIdentifier_;
    std::optional<QString> teamIdentifier_;
    QString storageNamespace_;
    std::optional<QString> preferencesSuite_;
    QString bookmarkKey_;
    QString biometricService_;
    std::optional<QString> keychainAccessGroup_;
    QStringList legacyDirectoryComponents_;
    VaultLegacyNames legacyNames_;
    std::optional<VaultCloudKitConfiguration> cloudKit_;
    QString version_;
    QString artifactName_;
    std::optional<QString> downloadPage_;
    QString updateMode_ = QStringLiteral("manual");
};

} // namespace hortel
