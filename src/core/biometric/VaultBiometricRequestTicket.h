#pragma once

#include "biometric/VaultBiometricCredential.h"

#include <mutex>
#include <optional>

namespace hortel {

// The one-shot hand-over of a credential between a Touch ID request on the GUI thread and the item store's
// queue. Every member holds the ticket's lock throughout; once cancelled the ticket stays empty for good.
class VaultBiometricRequestTicket {
public:
    VaultBiometricRequestTicket() = default;
    VaultBiometricRequestTicket(const VaultBiometricRequestTicket&) = delete;
    VaultBiometricRequestTicket& operator=(const VaultBiometricRequestTicket&) = delete;

    bool isCancelled() const;
    bool hasCredential() const;
    // Replaces what the slot holds; VaultBiometricError::cancelled once cancelled.
    void deposit(VaultBiometricCredential credential);
    // Empties the slot; cancelled once cancelled, invalidCredential when empty.
    VaultBiometricCredential takeCredential();
    // Marks the ticket cancelled and drops the credential it holds.
    void cancel();

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::optional<VaultBiometricCredential> credential_;
};

} // namespace hortel
