/*
 * Builds the cloud configuration of a test account, with a fixed team, bundle, production
 * environment and final value of 1, where only the service and zone vary, and the entitlements map
 * a build made for that configuration would carry.
 */
#pragma once

#include "sync-model/VaultCloudKitConfiguration.h"

#include <QStringList>
#include <QVariantMap>

namespace hortel {

// The cloud configuration of a test account: its connection service is the container.
inline VaultCloudKitConfiguration cloudTestConfiguration(const QString& service, const QString& zone) {
    // The service given is placed in the container field, third in the aggregate.
    return VaultCloudKitConfiguration{QStringLiteral("TESTTEAM01"),
                                      QStringLiteral("de.test.hortel"),
                                      service,
                                      VaultCloudKitConfiguration::Environment::production,
                                      zone,
                                      1};
}

// What a build made for this configuration carries.
inline QVariantMap cloudTestEntitlements(const VaultCloudKitConfiguration& configuration) {
    // The application identifier joins team and bundle with a dot, giving
    // "TESTTEAM01.de.test.hortel" for the configuration above.
    return {
        {QStringLiteral("com.apple.developer.icloud-container-environment"), QStringLiteral("Production")},
        {QStringLiteral("com.apple.developer.icloud-container-identifiers"),
         QStringList{configuration.containerIdentifier}},
        {QStringLiteral("com.apple.developer.icloud-services"), QStringList{QStringLiteral("CloudKit")}},
        {QStringLiteral("com.apple.developer.team-identifier"), configuration.teamIdentifier},
        {QStringLiteral("com.apple.application-identifier"),
         configuration.teamIdentifier + QLatin1Char('.') + configuration.bundleIdentifier},
    };
}

} // namespace hortel
