#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace hortel {

// What the Touch ID item holds: the raw vault key with the vault and key envelope it belongs to. The key is
// wiped when the last copy is dropped; lengths are checked by the Touch ID service, not here.
struct VaultBiometricCredential {
    QByteArray key;
    QString vaultID;
    QByteArray keyEnvelopeFingerprint;

    VaultBiometricCredential(QByteArray key, QString vaultID, QByteArray keyEnvelopeFingerprint)
        : key(std::move(key)), vaultID(std::move(vaultID)), keyEnvelopeFingerprint(std::move(keyEnvelopeFingerprint)) {}
    VaultBiometricCredential(const VaultBiometricCredential&) = default;
    VaultBiometricCredential(VaultBiometricCredential&&) = default;
    VaultBiometricCredential& operator=(const VaultBiometricCredential&) = default;
    VaultBiometricCredential& operator=(VaultBiometricCredential&&) = default;
    ~VaultBiometricCredential();

    // {"key": base64, "keyEnvelopeFingerprint": base64, "vaultID": text}, compact, written into storage that
    // is wiped as it grows. The caller wipes the result.
    QByteArray encoded() const;
    // Reads exactly what encoded() writes, straight from the bytes given: the key's text is never copied, and the
    // key lands only in storage that the credential wipes. Anything else, a missing member among it, throws
    // json::DecodeError.
    static VaultBiometricCredential decoded(QByteArrayView bytes);

    friend bool operator==(const VaultBiometricCredential&, const VaultBiometricCredential&) = default;
};

} // namespace hortel
