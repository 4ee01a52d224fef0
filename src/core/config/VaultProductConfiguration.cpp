/*
 * Validates a product configuration and converts its mode and branding to and from text and JSON.
 * validate() first checks the fields every mode shares against fixed patterns and bounds; then the
 * three built-in modes must equal their built-in configuration, while product and isolatedDemo go
 * through validateDerivedNames, where every derived name must follow from the bundle and team
 * identifiers. Any failed rule throws invalid; only a cloud configuration whose identity disagrees
 * with the bundle throws identityMismatch.
 */
#include "config/VaultProductConfiguration.h"

#include "config/VaultProductConfigurationError.h"
#include "foundation/BoundedText.h"
#include "foundation/Json.h"
#include "model/TextEquality.h"

#include <QRegularExpression>

namespace hortel {
namespace {

// Bound passed to isBoundedText for the display and short names.
constexpr qsizetype defaultTextLimit = 120;
constexpr qsizetype logoSymbolLimit = 8;
// Counted in UTF-8 bytes, checked after the bundle pattern has passed.
constexpr qsizetype maxBundleIdentifierBytes = 128;

// The whole value must match: a trailing line break never passes. A pattern object is only reentrant, so each
// call makes its own and validation stays safe on any thread.
bool matches(const QString& pattern, const QString& value) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(value).hasMatch();
}

bool isColour(const QString& value) {
    // Six upper-case hexadecimal digits without '#': "FB7701" passes, "fb7701" and "#FB7701" fail.
    return matches(QStringLiteral("[0-9A-F]{6}"), value);
}

bool isLogoAssetName(const QString& value) {
    // E.g. "logo_1.png" passes; "logo.PNG", "a/b.png" and a 65-character stem fail.
    return matches(QStringLiteral("[A-Za-z0-9_-]{1,64}\\.png"), value);
}

bool isVersion(const QString& value) {
    // Three dot-separated numbers such as "1.2.3"; "1.2" and "v1.2.3" fail, leading zeros pass.
    return matches(QStringLiteral("[0-9]+\\.[0-9]+\\.[0-9]+"), value);
}

bool isArtifactName(const QString& value) {
    // Dots may appear before the suffix, so "app-1.2.3.zip" passes; more than 160 characters
    // before ".zip" fail.
    return matches(QStringLiteral("[A-Za-z0-9._-]{1,160}\\.zip"), value);
}

bool isProductBundleIdentifier(const QString& value) {
    // At least three lower-case labels, each starting with a letter; hyphens only after the first
    // label: "com.example.app" passes, "com.example" and "Com.example.app" fail.
    return matches(QStringLiteral("[a-z][a-z0-9]*(\\.[a-z][a-z0-9-]*){2,}"), value);
}

bool isTeamIdentifier(const QString& value) {
    return matches(QStringLiteral("[A-Z0-9]{10}"), value);
}

// An https address with a host and without any user information.
bool isDownloadPage(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // The scheme is compared as written; QUrl would lower-case it.
    if (!url.isValid() || !text.startsWith(QLatin1String("https:")) || url.scheme() != QLatin1String("https"))
        return false;
    if (url.host().isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    // An empty user part ("https://@host") still marks a user.
    const QString rest = text.mid(int(qstrlen("https://")));
    const qsizetype authorityEnd = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    return !rest.left(authorityEnd < 0 ? rest.size() : authorityEnd).contains(QLatin1Char('@'));
}

// Only the three built-in modes reach this from validate(); the default branch also answers any
// other mode with the full built-in configuration.
const VaultProductConfiguration& builtIn(VaultProductConfiguration::Mode mode) {
    switch (mode) {
    case VaultProductConfiguration::Mode::morvaneStarter:
        return VaultProductConfiguration::morvaneStarter();
    case VaultProductConfiguration::Mode::morvaneDemo:
        return VaultProductConfiguration::morvaneDemo();
    default:
        return VaultProductConfiguration::morvane();
    }
}

} // namespace

// Exact, case-sensitive match against rawValue; "Product" or unknown text gives nullopt.
std::optional<VaultProductConfiguration::Mode> VaultProductConfiguration::modeFromRawValue(const QString& text) {
    for (const Mode mode :
         {Mode::morvane, Mode::morvaneStarter, Mode::morvaneDemo, Mode::product, Mode::isolatedDemo}) {
        if (text == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

QString VaultProductConfiguration::rawValue(Mode mode) {
    switch (mode) {
    case Mode::morvane:
        return QStringLiteral("morvane");
    case Mode::morvaneStarter:
        return QStringLiteral("morvaneStarter");
    case Mode::morvaneDemo:
        return QStringLiteral("morvaneDemo");
    case Mode::product:
        return QStringLiteral("product");
    case Mode::isolatedDemo:
        return QStringLiteral("isolatedDemo");
    }
    // Reached only for a value outside the enumerators, which gives an empty string that
    // modeFromRawValue never accepts.
    return {};
}

const VaultProductConfiguration::Branding& VaultProductConfiguration::Branding::morvane() {
    // Built once; positional order is display name, short name, logo symbol, logo asset (absent),
    // accent, light accent, dark accent.
    static const Branding branding{
        QStringLiteral("Morvane® Hortel"), QStringLiteral("Morvane®"), QStringLiteral("M"),      std::nullopt,
        QStringLiteral("FB7701"),          QStringLiteral("FFA140"),   QStringLiteral("B05203"),
    };
    return branding;
}

QJsonObject VaultProductConfiguration::Branding::toJson() const {
    QJsonObject object{
        {QStringLiteral("displayName"), displayName}, {QStringLiteral("shortName"), shortName},
        {QStringLiteral("logoSymbol"), logoSymbol},   {QStringLiteral("accent"), accent},
        {QStringLiteral("lightAccent"), lightAccent}, {QStringLiteral("darkAccent"), darkAccent},
    };
    // The key is written only when a logo asset is present, so fromJson reads an absent one back
    // as absent.
    json::insertOptional(object, QStringLiteral("logoAsset"), logoAsset, [](const QString& v) { return v; });
    return object;
}

// Each required key throws from json::requireString when missing or not a string; only logoAsset
// may be absent.
VaultProductConfiguration::Branding VaultProductConfiguration::Branding::fromJson(const QJsonObject& object) {
    Branding branding;
    branding.displayName = json::requireString(object, QStringLiteral("displayName"));
    branding.shortName = json::requireString(object, QStringLiteral("shortName"));
    branding.logoSymbol = json::requireString(object, QStringLiteral("logoSymbol"));
    branding.logoAsset = json::optionalString(object, QStringLiteral("logoAsset"));
    branding.accent = json::requireString(object, QStringLiteral("accent"));
    branding.lightAccent = json::requireString(object, QStringLiteral("lightAccent"));
    branding.darkAccent = json::requireString(object, QStringLiteral("darkAccent"));
    return branding;
}

bool operator==(const VaultProductConfiguration::Branding& a, const VaultProductConfiguration::Branding& b) {
    // Two absent logo assets are equal, one absent and one present are not, two present ones
    // compare canonically.
    const bool sameLogoAsset = a.logoAsset && b.logoAsset ? canonicallyEqual(*a.logoAsset, *b.logoAsset)
                                                          : a.logoAsset.has_value() == b.logoAsset.has_value();
    return canonicallyEqual(a.displayName, b.displayName) && canonicallyEqual(a.shortName, b.shortName) &&
           canonicallyEqual(a.logoSymbol, b.logoSymbol) && sameLogoAsset && canonicallyEqual(a.accent, b.accent) &&
           canonicallyEqual(a.lightAccent, b.lightAccent) && canonicallyEqual(a.darkAccent, b.darkAccent);
}

VaultProductConfiguration::VaultProductConfiguration(
    Mode mode, Branding branding, QString bundleIdentifier, std::optional<QString> teamIdentifier,
    QString storageNamespace, std::optional<QString> preferencesSuite, QString bookmarkKey, QString biometricService,
    std::optional<QString> keychainAccessGroup, QStringList legacyDirectoryComponents, VaultLegacyNames legacyNames,
    std::optional<VaultCloudKitConfiguration> cloudKit, QString version, QString artifactName,
    std::optional<QString> downloadPage)
    : mode_(mode), branding_(std::move(branding)), bundleIdentifier_(std::move(bundleIdentifier)),
      teamIdentifier_(std::move(teamIdentifier)), storageNamespace_(std::move(storageNamespace)),
      preferencesSuite_(std::move(preferencesSuite)), bookmarkKey_(std::move(bookmarkKey)),
      biometricService_(std::move(biometricService)), keychainAccessGroup_(std::move(keychainAccessGroup)),
      legacyDirectoryComponents_(std::move(legacyDirectoryComponents)), legacyNames_(std::move(legacyNames)),
      cloudKit_(std::move(cloudKit)), version_(std::move(version)), artifactName_(std::move(artifactName)),
      downloadPage_(std::move(downloadPage)) {}

// The download page parsed strictly; nullopt when there is none or it does not parse.
std::optional<QUrl> VaultProductConfiguration::contactURL() const {
    if (!downloadPage_)
        return std::nullopt;
    const QUrl url(*downloadPage_, QUrl::StrictMode);
    return url.isValid() ? std::optional(url) : std::nullopt;
}

void VaultProductConfiguration::validate() const {
    // Every rule throws the same invalid error, so a caller cannot tell which one failed.
    const auto require = [](bool condition) {
        if (!condition)
            throw VaultProductConfigurationError::invalid();
    };
    require(schemaVersion_ == 1);
    require(updateMode_ == QLatin1String("manual"));
    require(isBoundedText(branding_.displayName, defaultTextLimit));
    require(isBoundedText(branding_.shortName, defaultTextLimit));
    require(isBoundedText(branding_.logoSymbol, logoSymbolLimit));
    require(isColour(branding_.accent) && isColour(branding_.lightAccent) && isColour(branding_.darkAccent));
    // The logo asset and the download page below are optional and checked only when present.
    require(!branding_.logoAsset || isLogoAssetName(*branding_.logoAsset));
    require(isVersion(version_));
    require(isArtifactName(artifactName_));
    require(!downloadPage_ || isDownloadPage(*downloadPage_));

    switch (mode_) {
    case Mode::morvane:
    case Mode::morvaneStarter:
    case Mode::morvaneDemo:
        // A built-in mode must compare equal to the configuration builtIn returns for that same
        // mode.
        require(*this == builtIn(mode_));
        return;
    case Mode::product:
    case Mode::isolatedDemo:
        validateDerivedNames();
        return;
    }
}

// In the modes product and isolatedDemo the bundle and team identifiers fix every derived name.
void VaultProductConfiguration::validateDerivedNames() const {
    const auto require = [](bool condition) {
        if (!condition)
            throw VaultProductConfigurationError::invalid();
    };
    const QString& bundle = bundleIdentifier_;
    require(isProductBundleIdentifier(bundle));
    // The pattern above has no length bound, so this byte limit is the only cap on the bundle
    // identifier.
    require(bundle.toUtf8().size() <= maxBundleIdentifierBytes);
    // Refuses the reserved word anywhere, even inside a longer label.
    require(!bundle.contains(QLatin1String("morvane")));
    require(teamIdentifier_.has_value());
    const QString& team = *teamIdentifier_;
    require(isTeamIdentifier(team));
    require(storageNamespace_ == bundle);
    // preferencesSuite_ is optional, so an absent suite never equals the bundle and fails here.
    require(preferencesSuite_ == bundle);
    // E.g. bundle "com.example.app" and team "ABCDE12345" require bookmark
    // "com.example.app.backupFolderBookmark", service "com.example.app.biometric.v1", group
    // "ABCDE12345.com.example.app" and directories {"com.example.app", "backups"}.
    require(bookmarkKey_ == bundle + QStringLiteral(".backupFolderBookmark"));
    require(biometricService_ == bundle + QStringLiteral(".biometric.v1"));
    require(keychainAccessGroup_ == team + QLatin1Char('.') + bundle);
    require(legacyDirectoryComponents_ == QStringList{bundle, QStringLiteral("backups")});
    require(legacyNames_ == VaultLegacyNames::namespaced(bundle));
    // A demonstration carries neither a cloud configuration nor a download page.
    if (isDemo())
        require(!cloudKit_ && !downloadPage_);

    if (cloudKit_) {
        const VaultCloudKitConfiguration& cloudKit = *cloudKit_;
        // The cloud configuration's own check runs before the identity comparison, so its error
        // comes first.
        cloudKit.validate();
        // E.g. "com.example.app.starter" needs zone "VaultCipherStarterJournalV1";
        // "com.example.app" needs "VaultCipherJournalV1".
        const QString zone = bundle.endsWith(QLatin1String(".starter")) ? QStringLiteral("VaultCipherStarterJournalV1")
                                                                        : QStringLiteral("VaultCipherJournalV1");
        // Container must be "iCloud." plus the bundle, e.g. "iCloud.com.example.app"; any
        // disagreement throws identityMismatch rather than invalid.
        if (cloudKit.bundleIdentifier != bundle || cloudKit.teamIdentifier != team ||
            cloudKit.containerIdentifier != QStringLiteral("iCloud.") + bundle || cloudKit.zoneName != zone)
            throw VaultProductConfigurationError::identityMismatch();
    }
}

} // namespace hortel
