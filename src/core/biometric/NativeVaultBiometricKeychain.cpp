/*
 * Runs each item-store operation as a job on the queue built in the constructor, awaiting it from
 * the calling coroutine. The prompt's context is read on the calling thread and copied into the
 * job. Store and read jobs check the ticket's cancellation only once they run. The presence check
 * asks for its own context through presenceContext_, not the prompt's.
 */
#include "biometric/NativeVaultBiometricKeychain.h"

#include "biometric/VaultBiometricError.h"
#include "scheduling/SystemVaultBackgroundExecutor.h"

namespace hortel {

// The executor is created with 1; every operation goes through this one queue, so a store, read,
// check and removal never overlap.
NativeVaultBiometricKeychain::NativeVaultBiometricKeychain(std::shared_ptr<const VaultBiometricNativeIO> io,
                                                           PresenceContext presenceContext)
    : io_(std::move(io)), presenceContext_(std::move(presenceContext)),
      queue_(std::make_unique<SystemVaultBackgroundExecutor>(1)) {}

// The queue waits for work already handed to it.
NativeVaultBiometricKeychain::~NativeVaultBiometricKeychain() = default;

QCoro::Task<> NativeVaultBiometricKeychain::store(std::shared_ptr<VaultBiometricRequestTicket> ticket,
                                                  VaultBiometricIdentity identity, QUuid enrollmentID,
                                                  std::shared_ptr<VaultBiometricAuthentication> authentication,
                                                  VaultBiometricProtectionPolicy policy) {
    // The context is taken here, before queuing, so the job holds its own reference to it even if
    // the prompt drops its context later.
    const VaultBiometricNativeContext context{authentication->nativeContext()};
    QCoro::Task<> storing = queue_->run([io = io_, ticket, identity, enrollmentID, context, policy] {
        // Checked when the job starts, so a request cancelled while earlier work was still running
        // is refused before any item is touched.
        if (ticket->isCancelled())
            throw VaultBiometricError::cancelled();
        io->store(*ticket, identity, enrollmentID, context, policy);
    });
    co_await std::move(storing);
}

QCoro::Task<> NativeVaultBiometricKeychain::retrieve(VaultBiometricIdentity identity,
                                                     std::shared_ptr<VaultBiometricAuthentication> authentication,
                                                     std::shared_ptr<VaultBiometricRequestTicket> ticket) {
    const VaultBiometricNativeContext context{authentication->nativeContext()};
    QCoro::Task<> reading = queue_->run([io = io_, identity, context, ticket] {
        if (ticket->isCancelled())
            throw VaultBiometricError::cancelled();
        io->retrieve(identity, context, *ticket);
    });
    co_await std::move(reading);
}

QCoro::Task<bool> NativeVaultBiometricKeychain::hasEnrollment(VaultBiometricIdentity identity) {
    QCoro::Task<std::shared_ptr<FingerprintContext>> preparing = presenceContext_();
    const std::shared_ptr<FingerprintContext> context = co_await std::move(preparing);
    context->forbidInteraction();
    // forbidInteraction above is required here: the item store's hasUsableContext accepts only a
    // context that forbids interaction, and returns false for any other.
    QCoro::Task<bool> checking = queue_->run(
        [io = io_, identity, context] { return io->hasEnrollment(identity, VaultBiometricNativeContext{context}); });
    std::exception_ptr failure;
    bool present = false;
    // The failure is caught and kept so that the single invalidate call below runs after both a
    // result and an error, and the error is rethrown only afterwards.
    try {
        present = co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    context->invalidate();
    if (failure)
        std::rethrow_exception(failure);
    co_return present;
}

QCoro::Task<> NativeVaultBiometricKeychain::remove(VaultBiometricIdentity identity, std::optional<QUuid> enrollmentID) {
    // Not checked for cancellation and not given a context: the removal runs whatever state the
    // request is in.
    QCoro::Task<> removing = queue_->run([io = io_, identity, enrollmentID] { io->remove(identity, enrollmentID); });
    co_await std::move(removing);
}

} // namespace hortel
