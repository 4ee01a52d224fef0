/*
 * Converts a vault's biometric identity to and from a JSON object keyed by the two constants
 * below. Reading requires the fingerprint, and the vault ID is optional.
 */
#include "biometric/VaultBiometricIdentity.h"

#include "foundation/Json.h"

namespace hortel {

namespace {
const QString fingerprintKey = QStringLiteral("keyEnvelopeFingerprint");
const QString vaultIDKey = QStringLiteral("vaultID");
} // namespace

QJsonObject VaultBiometricIdentity::toJson() const {
    QJsonObject object{{fingerprintKey, json::fromBytes(keyEnvelopeFingerprint)}};
    json::insertOptional(object, vaultIDKey, vaultID, [](const QString& id) { return QJsonValue(id); });
    return object;
}

VaultBiometricIdentity VaultBiometricIdentity::fromJson(const QJsonObject& object) {
    // A missing vaultID key yields an empty optional, while the fingerprint goes through
    // requireBytes, which throws when it cannot be read.
    return VaultBiometricIdentity{json::requireBytes(object, fingerprintKey), json::optionalString(object, vaultIDKey)};
}

} // namespace hortel
