/*
 * Runs the lifecycle of the service's single Touch ID request. begin cancels any earlier request
 * and checks signing and both 32-byte fingerprints. It then makes a prompt, awaits its
 * availability check, and only then attaches a fresh ticket. validate rejects a request that is no
 * longer current or whose snapshot changed. finish ends ticket and prompt, and clears the current
 * fields only while they still belong to that request. The weak pointer alive lets a suspended
 * coroutine tell whether the service still exists before touching its fields.
 */
#include "biometric/VaultBiometricUnlock.h"

#include "biometric/FprintdEnrollmentWatch.h"
#include "biometric/NativeVaultBiometricAuthentication.h"
#include "biometric/NativeVaultBiometricKeychain.h"
#include "biometric/NativeVaultBiometricSecItemIO.h"
#include "biometric/VaultBiometricError.h"
#include "sync-model/SyncCommitCodec.h"

namespace hortel {

namespace {
// Both SHA-256 fingerprints in a snapshot must have this length; begin rejects any other size as
// invalidCredential.
constexpr qsizetype fingerprintBytes = 32;
} // namespace

VaultBiometricUnlock::VaultBiometricUnlock(std::function<bool()> signingCapability,
                                           MakeAuthentication makeAuthentication,
                                           std::shared_ptr<VaultBiometricKeychain> keychain)
    : signingCapability_(std::move(signingCapability)), makeAuthentication_(std::move(makeAuthentication)),
      keychain_(std::move(keychain)) {}

std::shared_ptr<VaultBiometricUnlock> VaultBiometricUnlock::native(const QString& service,
                                                                   const std::optional<QString>& accessGroup,
                                                                   QVariantMap entitlements, FingerprintBus bus) {
    // One item memory is handed to both the enrolment watch and the item IO, so both act on the
    // same items.
    const auto items = std::make_shared<VaultBiometricItemMemory>();
    const auto watch = std::make_shared<FprintdEnrollmentWatch>(bus, items);
    return std::make_shared<VaultBiometricUnlock>(
        [entitlements = std::move(entitlements), accessGroup] {
            return NativeBiometricEntitlements::permit(entitlements, accessGroup);
        },
        [bus, watch] { return std::make_shared<NativeVaultBiometricAuthentication>(bus, watch); },
        std::make_shared<NativeVaultBiometricKeychain>(
            std::make_shared<NativeVaultBiometricSecItemIO>(service, accessGroup, items),
            [bus] { return NativeVaultBiometricAuthentication::presenceContext(bus); }));
}

QString VaultBiometricUnlock::vaultID(QByteArrayView rawKey) {
    return SyncCommitCodec::vaultID(rawKey);
}

QCoro::Task<VaultBiometricCapability> VaultBiometricUnlock::capability() {
    if (!signingCapability_())
        co_return VaultBiometricCapability::unavailable(VaultBiometricError::signingUnavailable());
    // This prompt belongs to capability alone: the current request's fields are never set here,
    // and it is invalidated however the check ends.
    const std::shared_ptr<VaultBiometricAuthentication> authentication = makeAuthentication_();
    VaultBiometricCapability capability = VaultBiometricCapability::canAttempt();
    QCoro::Task<> checking = authentication->checkAvailability();
    try {
        co_await std::move(checking);
    } catch (const VaultBiometricError& error) {
        capability = VaultBiometricCapability::unavailable(error);
    } catch (...) {
        capability = VaultBiometricCapability::unavailable(VaultBiometricError::hardwareUnavailable());
    }
    authentication->invalidate();
    co_return capability;
}

void VaultBiometricUnlock::cancel() {
    requestID_.reset();
    // Each field is emptied by exchange before its object is told, and only a non-null ticket or
    // prompt is touched.
    if (const std::shared_ptr<VaultBiometricRequestTicket> ticket = std::exchange(requestTicket_, nullptr))
        ticket->cancel();
    if (const std::shared_ptr<VaultBiometricAuthentication> authentication = std::exchange(authentication_, nullptr))
        authentication->invalidate();
    // The prompt ends with its request, not once its verification has wound down.
    if (std::exchange(promptShown_, std::nullopt) && promptObserver_)
        promptObserver_(std::nullopt);
}

QCoro::Task<VaultBiometricUnlock::Request> VaultBiometricUnlock::begin(VaultBiometricState initial, Alive alive) {
    // Any earlier request ends first, so at most one request is ever current.
    cancel();
    if (!signingCapability_())
        throw VaultBiometricError::signingUnavailable();
    if (initial.identity.keyEnvelopeFingerprint.size() != fingerprintBytes ||
        initial.localEnvelopeFingerprint.size() != fingerprintBytes)
        throw VaultBiometricError::invalidCredential();
    // The request is current while its prompt checks availability, so that cancel() reaches that prompt too.
    Request request{QUuid::createUuid(), makeAuthentication_(), nullptr};
    requestID_ = request.id;
    authentication_ = request.authentication;
    std::exception_ptr failure;
    QCoro::Task<> checking = request.authentication->checkAvailability();
    try {
        co_await std::move(checking);
        // After the suspension, a destroyed service or a newer request turns this one into
        // cancelled. alive is tested first so that requestID_ is read only while the service
        // exists.
        if (alive.expired() || requestID_ != request.id)
            throw VaultBiometricError::cancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    // The prompt is always invalidated on failure. The service's fields are cleared only when the
    // service exists and this request still owns them.
    if (failure) {
        request.authentication->invalidate();
        if (!alive.expired() && requestID_ == request.id) {
            requestID_.reset();
            authentication_.reset();
        }
        std::rethrow_exception(failure);
    }
    // The ticket is made only once availability is known, so a failed begin never leaves a
    // credential slot behind.
    request.ticket = std::make_shared<VaultBiometricRequestTicket>();
    requestTicket_ = request.ticket;
    co_return request;
}

void VaultBiometricUnlock::validate(const QUuid& requestID, const VaultBiometricState& initial,
                                    const CurrentState& currentState) const {
    if (requestID_ != requestID)
        throw VaultBiometricError::cancelled();
    // The comparison uses the defaulted ==, so any changed field counts as stateChanged, the
    // master-authenticated session included. Whatever currentState throws passes straight through.
    if (currentState() != initial)
        throw VaultBiometricError::stateChanged();
}

void VaultBiometricUnlock::finish(const Request& request, const Alive& alive) {
    // The ticket and prompt are ended unconditionally, even when a successor now holds the
    // service's fields.
    request.ticket->cancel();
    request.authentication->invalidate();
    if (!alive.expired() && requestID_ == request.id) {
        requestID_.reset();
        authentication_.reset();
        requestTicket_.reset();
    }
}

} // namespace hortel
