#pragma once

#include "biometric/FingerprintContext.h"
#include "biometric/VaultBiometricIdentity.h"
#include "biometric/VaultBiometricProtectionPolicy.h"
#include "biometric/VaultBiometricRequestTicket.h"

#include <QUuid>

#include <optional>

namespace hortel {

// The item store's operations below the keychain facade: synchronous, called one at a time on the facade's
// queue only, failing with VaultBiometricError. The credential passes only through the ticket.
class VaultBiometricNativeIO {
public:
    virtual ~VaultBiometricNativeIO() = default;

    // Takes the credential to store out of the ticket.
    virtual void store(VaultBiometricRequestTicket& ticket, const VaultBiometricIdentity& identity,
                       const QUuid& enrollmentID, const VaultBiometricNativeContext& context,
                       const VaultBiometricProtectionPolicy& policy) const = 0;
    // Deposits the credential read into the ticket.
    virtual void retrieve(const VaultBiometricIdentity& identity, const VaultBiometricNativeContext& context,
                          VaultBiometricRequestTicket& ticket) const = 0;
    virtual void remove(const VaultBiometricIdentity& identity, const std::optional<QUuid>& enrollmentID) const = 0;
    // Without a presence check of its own an item store answers that there is no item.
    virtual bool hasEnrollment(const VaultBiometricIdentity&, const VaultBiometricNativeContext&) const {
        return false;
    }
};

} // namespace hortel
