/*
 * Validates a vault's binding to a cloud backend and account, and converts it to and from JSON;
 * fromJson() decodes without validating.
 */
#include "sync-model/VaultSyncBackendBinding.h"

#include "foundation/Json.h"
#include "sync-model/VaultSyncBackendError.h"

namespace hortel {

void VaultSyncBackendBinding::validate() const {
    // Any backend error from the configuration is rethrown as invalidConfiguration, so this part
    // of the check always reports one code.
    try {
        configuration.validate();
    } catch (const VaultSyncBackendError&) {
        throw VaultSyncBackendError::invalidConfiguration();
    }
    // Both an empty binding and one over 512 bytes throw accountUnavailable; exactly 512 bytes
    // pass.
    if (accountBinding.isEmpty() || accountBinding.size() > maximumAccountBindingBytes)
        throw VaultSyncBackendError::accountUnavailable();
}

QJsonObject VaultSyncBackendBinding::toJson() const {
    return QJsonObject{{QStringLiteral("configuration"), configuration.toJson()},
                       {QStringLiteral("accountBinding"), json::fromBytes(accountBinding)}};
}

VaultSyncBackendBinding VaultSyncBackendBinding::fromJson(const QJsonObject& object) {
    return VaultSyncBackendBinding{
        VaultCloudKitConfiguration::fromJson(json::requireObject(object, QStringLiteral("configuration"))),
        json::requireBytes(object, QStringLiteral("accountBinding"))};
}

} // namespace hortel
