#pragma once

#include "biometric/FingerprintBus.h"
#include "biometric/VaultBiometricItemMemory.h"

#include <QCoroTask>
#include <QPromise>

#include <cstdint>
#include <memory>
#include <optional>

namespace hortel {

class FprintdEnrollmentListener;

// Keeps the items honest about the prints behind their finger names. fprintd lists the names of enrolled
// fingers, not their prints: a finger deleted and enrolled again under the same name with another person's print
// leaves the names as they were. So from the first prompt that may add an item on, the watch follows fprintd's
// enrolments on every reader through a bus connection of its own, and every event after which the prints may
// differ (an enrolment finished, whatever its result; fprintd gone during an enrolment; the connection lost)
// wipes every item and begins a new enrolment generation of the item store. GUI thread only; held by a
// shared_ptr by everything that may call follow().
class FprintdEnrollmentWatch {
public:
    FprintdEnrollmentWatch(FingerprintBus bus, std::shared_ptr<VaultBiometricItemMemory> items);
    ~FprintdEnrollmentWatch();

    FprintdEnrollmentWatch(const FprintdEnrollmentWatch&) = delete;
    FprintdEnrollmentWatch& operator=(const FprintdEnrollmentWatch&) = delete;

    // Follows from now on, if it did not already, and returns the enrolment generation that fingers listed from
    // now on belong to. hardwareUnavailable when it cannot follow.
    QCoro::Task<std::uint64_t> follow();
    bool isFollowing() const;

    // For tests: the name of the watch's bus connection while it has one.
    const std::optional<QString>& connectionName() const { return connectionName_; }

private:
    // Opens the connection, subscribes and learns fprintd's owner; the owner's answer also proves that the bus
    // has the subscriptions, as it handles one connection's messages in order.
    QCoro::Task<> subscribe();
    void dropConnection();

    FingerprintBus bus_;
    std::shared_ptr<VaultBiometricItemMemory> items_;
    std::optional<QString> connectionName_;
    std::unique_ptr<FprintdEnrollmentListener> listener_;
    bool following_ = false;
    // While one caller subscribes, the others wait for its outcome.
    std::shared_ptr<QPromise<bool>> subscribing_;
};

} // namespace hortel
