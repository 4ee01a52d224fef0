#pragma once

#include "biometric/VaultBiometricKeychain.h"
#include "biometric/VaultBiometricNativeIO.h"
#include "scheduling/VaultBackgroundExecutor.h"

#include <functional>
#include <memory>
#include <optional>

namespace hortel {

// The Touch ID keychain over the item store: each operation runs the item store's synchronous work on a serial
// queue of its own, one at a time and never on the GUI thread, and resumes the caller there. It hands the
// prompt's context to the item store and refuses a store or read whose ticket was cancelled before the work
// ran. Its only error of its own is VaultBiometricError::cancelled.
class NativeVaultBiometricKeychain final : public VaultBiometricKeychain {
public:
    // A fresh context that lists the enrolled fingers and may not ask for one.
    using PresenceContext = std::function<QCoro::Task<std::shared_ptr<FingerprintContext>>()>;

    NativeVaultBiometricKeychain(std::shared_ptr<const VaultBiometricNativeIO> io, PresenceContext presenceContext);
    ~NativeVaultBiometricKeychain() override;

    QCoro::Task<> store(std::shared_ptr<VaultBiometricRequestTicket> ticket, VaultBiometricIdentity identity,
                        QUuid enrollmentID, std::shared_ptr<VaultBiometricAuthentication> authentication,
                        VaultBiometricProtectionPolicy policy) override;
    QCoro::Task<> retrieve(VaultBiometricIdentity identity,
                           std::shared_ptr<VaultBiometricAuthentication> authentication,
                           std::shared_ptr<VaultBiometricRequestTicket> ticket) override;
    // Never with a prompt's context: a fresh non-interactive one, invalidated afterwards whatever the outcome.
    QCoro::Task<bool> hasEnrollment(VaultBiometricIdentity identity) override;
    // Runs also for a cancelled request: no ticket is involved.
    QCoro::Task<> remove(VaultBiometricIdentity identity, std::optional<QUuid> enrollmentID) override;

private:
    std::shared_ptr<const VaultBiometricNativeIO> io_;
    PresenceContext presenceContext_;
    std::unique_ptr<VaultBackgroundExecutor> queue_;
};

} // namespace hortel
