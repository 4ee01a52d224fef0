#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace hortel {

// Names the Touch ID item of a vault by its key envelope, and the vault itself while its key is held.
struct VaultBiometricIdentity {
    // SHA-256 of the vault's key envelope, 32 bytes.
    QByteArray keyEnvelopeFingerprint;
    // 64 lower-case hexadecimal digits; present only while the vault is unlocked.
    std::optional<QString> vaultID;

    // {"keyEnvelopeFingerprint": base64, "vaultID": text only when present}
    QJsonObject toJson() const;
    // Throws json::DecodeError.
    static VaultBiometricIdentity fromJson(const QJsonObject& object);

    friend bool operator==(const VaultBiometricIdentity&, const VaultBiometricIdentity&) = default;
};

// The session and vault a Touch ID request is bound to; the request stops once the store's snapshot differs.
struct VaultBiometricState {
    QUuid sessionID;
    // Of the vault in the local vault file.
    VaultBiometricIdentity identity;
    // SHA-256 of the whole local vault file, 32 bytes.
    QByteArray localEnvelopeFingerprint;
    // The session, when it was opened with the master password; enrolment requires it to be this one.
    std::optional<QUuid> masterAuthenticatedSessionID;

    friend bool operator==(const VaultBiometricState&, const VaultBiometricState&) = default;
};

} // namespace hortel
