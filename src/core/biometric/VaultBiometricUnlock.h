#pragma once

#include "biometric/FingerprintBus.h"
#include "biometric/NativeBiometricEntitlements.h"
#include "biometric/VaultBiometricAuthentication.h"
#include "biometric/VaultBiometricCapability.h"
#include "biometric/VaultBiometricIdentity.h"
#include "biometric/VaultBiometricKeychain.h"
#include "biometric/VaultBiometricPresence.h"
#include "biometric/VaultBiometricRequestTicket.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace hortel {

// The store's Touch ID service: puts the vault key into a finger-protected item, unlocks with it, removes it and
// looks for it without a prompt. It keeps at most one request (an enrolment or an unlock); starting one cancels
// the one before. Every request is bound to a snapshot of session and vault that the caller supplies: after each
// suspension the snapshot is read again and the request stops with stateChanged when it differs, with cancelled
// when it was cancelled or replaced. Failures are VaultBiometricError values, or what the snapshot threw.
//
// GUI thread only; always held by a shared_ptr. An operation whose service is destroyed while it waits ends as
// cancelled without touching the service again.
class VaultBiometricUnlock final : public std::enable_shared_from_this<VaultBiometricUnlock> {
public:
    // The snapshot of session and vault now, or what stops the request.
    using CurrentState = std::function<VaultBiometricState()>;
    // The raw vault key while the vault is still open in the same session and request, else nothing.
    using KeyProvider = std::function<std::optional<QByteArray>()>;
    using MakeAuthentication = std::function<std::shared_ptr<VaultBiometricAuthentication>()>;
    // Told the reason when a request's prompt begins to wait for a finger, and nothing when it ends.
    using PromptObserver = std::function<void(const std::optional<QString>& reason)>;

    static inline const QString enrollmentReason = QStringLiteral("Den lokalen Hortel für Touch ID freigeben");
    static inline const QString unlockReason = QStringLiteral("Den lokalen Hortel mit Touch ID entsperren");

    // signingCapability is asked afresh at every use; makeAuthentication once per request and per capability().
    VaultBiometricUnlock(std::function<bool()> signingCapability, MakeAuthentication makeAuthentication,
                         std::shared_ptr<VaultBiometricKeychain> keychain);
    VaultBiometricUnlock(const VaultBiometricUnlock&) = delete;
    VaultBiometricUnlock& operator=(const VaultBiometricUnlock&) = delete;

    // fprintd on the bus for the prompt, items in this process under the service name and access group.
    static std::shared_ptr<VaultBiometricUnlock>
    native(const QString& service, const std::optional<QString>& accessGroup,
           QVariantMap entitlements = NativeBiometricEntitlements::current(),
           FingerprintBus bus = FingerprintBus::system());

    // The vault identifier of raw key bytes: the one the synchronisation names the vault by.
    static QString vaultID(QByteArrayView rawKey);

    // Never fails; does not touch the current request.
    QCoro::Task<VaultBiometricCapability> capability();
    // Ends the current request: its ticket is cancelled and its prompt invalidated.
    void cancel();

    // Only in a session opened with the master password: prompts, then stores the key the provider gives. A
    // failure after the item was written removes that enrolment's item again.
    QCoro::Task<> enroll(CurrentState currentState, KeyProvider keyProvider);
    // Prompts and returns the 32 raw key bytes of the vault the snapshot names; the caller wipes them.
    QCoro::Task<QByteArray> unlock(CurrentState currentState);
    // Removes every item of the identity; cancels the current request first. No prompt.
    QCoro::Task<> disable(VaultBiometricIdentity identity);
    // Looks for the item without a prompt; never fails. Stands outside the request.
    QCoro::Task<VaultBiometricPresence> enrollmentPresence(CurrentState currentState);
    QCoro::Task<bool> hasEnrollment(CurrentState currentState);

    // Whether a request is current.
    bool hasRequest() const { return requestID_.has_value(); }
    // There is no system dialog to show the prompt: whoever shows it is told here.
    void setPromptObserver(PromptObserver observer) { promptObserver_ = std::move(observer); }

private:
    using Alive = std::weak_ptr<VaultBiometricUnlock>;

    struct Request {
        QUuid id;
        std::shared_ptr<VaultBiometricAuthentication> authentication;
        std::shared_ptr<VaultBiometricRequestTicket> ticket;
    };

    // Cancels the request before, checks signing and snapshot, and begins a request whose prompt is available.
    QCoro::Task<Request> begin(VaultBiometricState initial, Alive alive);
    // Throws cancelled for a request that is no longer current, the snapshot's error, or stateChanged.
    void validate(const QUuid& requestID, const VaultBiometricState& initial, const CurrentState& currentState) const;
    // Ends the request on every way out; leaves a successor's fields alone, and the service when it is gone.
    void finish(const Request& request, const Alive& alive);
    // The prompt of a request, with the snapshot checked before and after; the context then asks no more.
    QCoro::Task<> prompt(Request request, VaultBiometricState initial, CurrentState currentState, QString reason,
                         Alive alive);
    // The credential to store, put into the ticket.
    void prepareEnrollment(const Request& request, const VaultBiometricState& initial, const CurrentState& currentState,
                           const KeyProvider& keyProvider) const;
    QCoro::Task<> enrollSteps(Request request, VaultBiometricState initial, CurrentState currentState,
                              KeyProvider keyProvider, Alive alive);
    QCoro::Task<QByteArray> unlockSteps(Request request, VaultBiometricState initial, CurrentState currentState,
                                        Alive alive);

    std::function<bool()> signingCapability_;
    MakeAuthentication makeAuthentication_;
    std::shared_ptr<VaultBiometricKeychain> keychain_;
    std::optional<QUuid> requestID_;
    std::shared_ptr<VaultBiometricAuthentication> authentication_;
    std::shared_ptr<VaultBiometricRequestTicket> requestTicket_;
    PromptObserver promptObserver_;
    // The request whose prompt the observer was last told of.
    std::optional<QUuid> promptShown_;
};

} // namespace hortel
