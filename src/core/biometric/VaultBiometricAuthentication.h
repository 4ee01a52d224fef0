#pragma once

#include "biometric/FingerprintContext.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace hortel {

// The fingerprint prompt of one Touch ID request. Its failures are VaultBiometricError values. Used on the GUI
// thread only; the context it hands out goes to the item store's queue.
class VaultBiometricAuthentication {
public:
    virtual ~VaultBiometricAuthentication() = default;

    // The context the item store reads or writes with, so that no second prompt is needed; may be null.
    virtual std::shared_ptr<FingerprintContext> nativeContext() const = 0;
    // Fails when no prompt can be shown now. Asks the fingerprint service, so it suspends.
    virtual QCoro::Task<> checkAvailability() = 0;
    // Returns once an enrolled finger is accepted; the reason says what for.
    virtual QCoro::Task<> verify(QString reason) = 0;
    // From now on the context must not ask for a finger.
    virtual void forbidInteraction() = 0;
    // Ends the context; a verification still waiting ends as cancelled.
    virtual void invalidate() = 0;
};

} // namespace hortel
