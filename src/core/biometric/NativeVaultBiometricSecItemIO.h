#pragma once

#include "biometric/VaultBiometricItemMemory.h"
#include "biometric/VaultBiometricNativeIO.h"
#include "biometric/VaultBiometricPresence.h"

#include <memory>

namespace hortel {

// The one item in which Touch ID keeps a vault key, and every operation on it. The item is named by the
// service, the optional access group and an account derived from the key envelope's fingerprint; its value is
// the credential's JSON, its generic attribute the enrolment's canonical UUID text. The items live in
// VaultBiometricItemMemory; this layer keeps the item's format and turns result codes into errors.
class NativeVaultBiometricSecItemIO final : public VaultBiometricNativeIO {
public:
    // A value longer than this is refused when read.
    static constexpr qsizetype maximumValueBytes = 2048;

    NativeVaultBiometricSecItemIO(QString service, std::optional<QString> accessGroup,
                                  std::shared_ptr<VaultBiometricItemMemory> items);

    // 64 lower-case hexadecimal digits: SHA-256 of a fixed 25-byte label and the 32 fingerprint bytes.
    static QString accountName(const QByteArray& keyEnvelopeFingerprint);
    // The identity's vault identifier is not part of it.
    VaultBiometricItemQuery query(const VaultBiometricIdentity& identity) const;
    // A generic attribute of exactly 36 bytes of UTF-8 that is the canonical text of a UUID.
    static bool validEnrollmentAttributes(const std::optional<QByteArray>& generic);
    static VaultBiometricPresence metadataPresence(qint32 status, const std::optional<QByteArray>& generic);
    // Returns for success; throws the VaultBiometricError of any other result code.
    static void check(qint32 status);

    void store(VaultBiometricRequestTicket& ticket, const VaultBiometricIdentity& identity, const QUuid& enrollmentID,
               const VaultBiometricNativeContext& context, const VaultBiometricProtectionPolicy& policy) const override;
    void retrieve(const VaultBiometricIdentity& identity, const VaultBiometricNativeContext& context,
                  VaultBiometricRequestTicket& ticket) const override;
    void remove(const VaultBiometricIdentity& identity, const std::optional<QUuid>& enrollmentID) const override;
    bool hasEnrollment(const VaultBiometricIdentity& identity,
                       const VaultBiometricNativeContext& context) const override;

private:
    QString service_;
    std::optional<QString> accessGroup_;
    std::shared_ptr<VaultBiometricItemMemory> items_;
};

} // namespace hortel
