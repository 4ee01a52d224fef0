#pragma once

#include "sync-model/VaultCloudKitConfiguration.h"

#include <QByteArray>
#include <QJsonObject>

namespace hortel {

// The cloud backend and the account under it that a vault is bound to.
struct VaultSyncBackendBinding {
    VaultCloudKitConfiguration configuration;
    QByteArray accountBinding;

    static constexpr qsizetype maximumAccountBindingBytes = 512;

    // Configuration first (invalidConfiguration), then 1 to 512 account-binding bytes (accountUnavailable).
    void validate() const;

    QJsonObject toJson() const;
    // Both keys required; further keys ignored; no validation. Throws json::DecodeError.
    static VaultSyncBackendBinding fromJson(const QJsonObject& object);

    friend bool operator==(const VaultSyncBackendBinding&, const VaultSyncBackendBinding&) = default;
};

} // namespace hortel
