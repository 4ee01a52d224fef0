/*
 * Tests NativeCloudKitEntitlements::validate against entitlement maps. A map built for one fixed
 * configuration fits. Changing any single key, whether by case, value type, absence or value,
 * makes validate throw CloudKitCipherError::unavailable. A bad configuration throws
 * VaultSyncBackendError instead, and the build's own set from current() must fit a production
 * configuration derived from its own values.
 */
#include "cloudkit/NativeCloudKitEntitlements.h"
#include "cloudkit/CloudKitCipherError.h"
#include "sync-model/VaultSyncBackendError.h"

#include <gtest/gtest.h>

#include <functional>

namespace hortel {
namespace {

// The fields in order are team, bundle, container, production environment, zone name and a
// trailing 1.
const VaultCloudKitConfiguration entitledConfiguration{QStringLiteral("TESTTEAM01"),
                                                       QStringLiteral("de.test.hortel"),
                                                       QStringLiteral("iCloud.de.test.hortel"),
                                                       VaultCloudKitConfiguration::Environment::production,
                                                       QStringLiteral("VaultCipherJournalV1"),
                                                       1};

// The container list puts an unrelated entry first, so a fit cannot rely on the first element. The
// application identifier is the team, a dot, then the bundle identifier.
QVariantMap fitting() {
    return {
        {QStringLiteral("com.apple.developer.icloud-container-environment"), QStringLiteral("Production")},
        {QStringLiteral("com.apple.developer.icloud-container-identifiers"),
         QStringList{QStringLiteral("iCloud.other"), QStringLiteral("iCloud.de.test.hortel")}},
        {QStringLiteral("com.apple.developer.icloud-services"), QStringList{QStringLiteral("CloudKit")}},
        {QStringLiteral("com.apple.developer.team-identifier"), QStringLiteral("TESTTEAM01")},
        {QStringLiteral("com.apple.application-identifier"), QStringLiteral("TESTTEAM01.de.test.hortel")},
    };
}

// Returns false only for a CloudKitCipherError, and that error must be unavailable(). Any other
// exception escapes and fails the test.
bool fits(const QVariantMap& entitlements) {
    try {
        NativeCloudKitEntitlements::validate(entitlements, entitledConfiguration);
        return true;
    } catch (const CloudKitCipherError& error) {
        EXPECT_EQ(error, CloudKitCipherError::unavailable());
        return false;
    }
}

// An invalid QVariant means the key is removed rather than replaced.
QVariantMap with(const QString& key, const QVariant& value) {
    QVariantMap entitlements = fitting();
    if (value.isValid())
        entitlements.insert(key, value);
    else
        entitlements.remove(key);
    return entitlements;
}

TEST(NativeCloudKitEntitlements, OnlyASetMadeForExactlyThisBackendFits) {
    const QString environment = QStringLiteral("com.apple.developer.icloud-container-environment");
    const QString containers = QStringLiteral("com.apple.developer.icloud-container-identifiers");
    const QString services = QStringLiteral("com.apple.developer.icloud-services");
    const QString team = QStringLiteral("com.apple.developer.team-identifier");
    const QString application = QStringLiteral("com.apple.application-identifier");
    EXPECT_TRUE(fits(fitting()));
    EXPECT_FALSE(fits(with(environment, QStringLiteral("Development"))));
    // Lowercase "production" is refused, so the environment value is compared case-sensitively.
    EXPECT_FALSE(fits(with(environment, QStringLiteral("production"))));
    EXPECT_FALSE(fits(with(environment, QVariant())));
    EXPECT_FALSE(fits(with(containers, QStringList{QStringLiteral("iCloud.de.test.Hortel")})));
    // The right container given as a plain string rather than a list is refused.
    EXPECT_FALSE(fits(with(containers, QStringLiteral("iCloud.de.test.hortel"))));
    EXPECT_FALSE(fits(with(services, QStringList{QStringLiteral("CloudDocuments")})));
    EXPECT_FALSE(fits(with(team, QStringLiteral("OTHERTEAM1"))));
    EXPECT_FALSE(fits(with(application, QStringLiteral("TESTTEAM01.de.test.Hortel"))));
    EXPECT_FALSE(fits(with(application, QVariant())));
}

TEST(NativeCloudKitEntitlements, InvalidConfigurationFailsWithItsOwnError) {
    VaultCloudKitConfiguration invalid = entitledConfiguration;
    invalid.zoneName.clear();
    // Clearing the zone name is reported as VaultSyncBackendError, not as an entitlement mismatch.
    EXPECT_THROW(NativeCloudKitEntitlements::validate(fitting(), invalid), VaultSyncBackendError);
}

TEST(NativeCloudKitEntitlements, TheBuildsOwnSetFitsTheBuiltInCloudProduct) {
    const QVariantMap own = NativeCloudKitEntitlements::current();
    // current() holds exactly as many keys as keys() lists.
    EXPECT_EQ(QStringList(own.keys()).size(), NativeCloudKitEntitlements::keys().size());
    const QString team = own.value(QStringLiteral("com.apple.developer.team-identifier")).toString();
    const QString container =
        own.value(QStringLiteral("com.apple.developer.icloud-container-identifiers")).toStringList().value(0);
    // The bundle identifier is the first container with its "iCloud." prefix stripped.
    const VaultCloudKitConfiguration builtIn{team,
                                             container.mid(QStringLiteral("iCloud.").size()),
                                             container,
                                             VaultCloudKitConfiguration::Environment::production,
                                             QStringLiteral("AnyZone"),
                                             1};
    EXPECT_NO_THROW(NativeCloudKitEntitlements::validate(own, builtIn));
    VaultCloudKitConfiguration development = builtIn;
    development.environment = VaultCloudKitConfiguration::Environment::development;
    // The same set that fits production is refused for the development environment.
    EXPECT_THROW(NativeCloudKitEntitlements::validate(own, development), CloudKitCipherError);
}

} // namespace
} // namespace hortel
