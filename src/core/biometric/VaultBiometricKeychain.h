#pragma once

#include "biometric/VaultBiometricAuthentication.h"
#include "biometric/VaultBiometricIdentity.h"
#include "biometric/VaultBiometricProtectionPolicy.h"
#include "biometric/VaultBiometricRequestTicket.h"

#include <QCoroTask>
#include <QUuid>

#include <memory>
#include <optional>

namespace hortel {

// Where the credential of a vault's Touch ID item is kept. Called on the GUI thread; failures are
// VaultBiometricError values. The credential passes only through the request's ticket.
class VaultBiometricKeychain {
public:
    virtual ~VaultBiometricKeychain() = default;

    // Replaces the identity's item with the credential the ticket holds, tagged with the enrolment and
    // protected by the policy, using the prompt's context; cancelled when the ticket is.
    virtual QCoro::Task<> store(std::shared_ptr<VaultBiometricRequestTicket> ticket, VaultBiometricIdentity identity,
                                QUuid enrollmentID, std::shared_ptr<VaultBiometricAuthentication> authentication,
                                VaultBiometricProtectionPolicy policy) = 0;
    // Reads the identity's item with the prompt's context into the ticket.
    virtual QCoro::Task<> retrieve(VaultBiometricIdentity identity,
                                   std::shared_ptr<VaultBiometricAuthentication> authentication,
                                   std::shared_ptr<VaultBiometricRequestTicket> ticket) = 0;
    // Whether a well-formed item exists for the identity, found without any prompt.
    virtual QCoro::Task<bool> hasEnrollment(VaultBiometricIdentity identity);
    // Deletes the identity's items, or only that enrolment's; a missing item is no error.
    virtual QCoro::Task<> remove(VaultBiometricIdentity identity, std::optional<QUuid> enrollmentID) = 0;
};

} // namespace hortel
