#pragma once

#include "config/VaultLegacyNames.h"
#include "sync-model/VaultCloudKitConfiguration.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace hortel {

// What the folder transport is given to reach the synchronisation folder. Folders are absolute paths.
struct VaultFileProviderSyncAccess {
    QString knownDirectory;
    std::optional<QString> selectedDirectory;
    std::optional<QByteArray> bookmark;
    VaultLegacyNames names = VaultLegacyNames::morvane();
};

// What the cloud backend is given: the backend and the account binding the vault is already bound to.
struct VaultCloudKitSyncAccess {
    VaultCloudKitConfiguration configuration;
    std::optional<QByteArray> expectedAccountBinding;
};

// Which backend a request is for, and how to reach it.
using VaultSyncAccessContext = std::variant<VaultFileProviderSyncAccess, VaultCloudKitSyncAccess>;

} // namespace hortel
