#pragma once

#include "cloudkit/CloudKitCipherRecords.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/VaultCloudKitConfiguration.h"

#include <QUuid>

#include <QStringList>
#include <QVariantMap>

namespace hortel {

// The cloud configuration of a test account: its connection service is the container.
inline VaultCloudKitConfiguration cloudTestConfiguration(const QString& service, const QString& zone) {
    return VaultCloudKitConfiguration{QStringLiteral("TESTTEAM01"),
                                      QStringLiteral("de.test.hortel"),
                                      service,
                                      VaultCloudKitConfiguration::Environment::production,
                                      zone,
                                      1};
}

// What a build made for this configuration carries.
inline QVariantMap cloudTestEntitlements(const VaultCloudKitConfiguration& configuration) {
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

// One sync file of the vault as an upload in a temporary file under root: named after its bytes, its record
// named after its name.
inline CloudKitCipherUpload cloudTestUpload(const QString& vault, const QByteArray& bytes, bool bootstrap,
                                            const QString& root) {
    const QString digest = SyncCoding::digest(bytes);
    const QString fileName = bootstrap ? QStringLiteral("bootstrap-") + digest + QStringLiteral(".json")
                                       : QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('-') +
                                             digest + QStringLiteral(".commit");
    const QString recordID = QStringLiteral("v1-") + vault + QLatin1Char('-') + SyncCoding::digest(fileName.toUtf8());
    return CloudKitCipherUpload{
        CloudKitCipherMetadata{recordID, 1, bootstrap ? QStringLiteral("bootstrap") : QStringLiteral("commit"), vault,
                               fileName, digest},
        std::make_shared<CloudKitCipherAsset>(bytes, root)};
}

} // namespace hortel
