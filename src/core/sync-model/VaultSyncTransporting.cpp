/*
 * Builds access requests for the two kinds of backend and gives transports a default grant. Both
 * constructors route the token through requiredToken, so a null token stops the program.
 * legacyNames returns the names of a folder request, and the built-in morvane names for any other
 * context. The default grant fails every time.
 */
#include "sync-model/VaultSyncTransporting.h"

#include "sync-model/VaultSyncError.h"

namespace hortel {
namespace {

// Every party of the operation checks the token and hooks onto it: a request without one is a programming error.
SyncCancellationPtr requiredToken(SyncCancellationPtr cancellation) {
    // qFatal ends the program, so no request is ever built without a token.
    if (!cancellation)
        qFatal("SyncAccessRequest: a cancellation token is required");
    return cancellation;
}

} // namespace

SyncAccessRequest::SyncAccessRequest(QString knownDirectory, std::optional<QString> selectedDirectory,
                                     std::optional<QByteArray> bookmark, SyncCancellationPtr cancellation,
                                     VaultLegacyNames names)
    : context_(VaultFileProviderSyncAccess{std::move(knownDirectory), std::move(selectedDirectory), std::move(bookmark),
                                           std::move(names)}),
      cancellation_(requiredToken(std::move(cancellation))) {}

SyncAccessRequest::SyncAccessRequest(VaultCloudKitSyncAccess cloudKit, SyncCancellationPtr cancellation)
    : context_(std::move(cloudKit)), cancellation_(requiredToken(std::move(cancellation))) {}

const VaultLegacyNames& SyncAccessRequest::legacyNames() const {
    if (const auto* folder = std::get_if<VaultFileProviderSyncAccess>(&context_))
        return folder->names;
    return VaultLegacyNames::morvane();
}

QCoro::Task<QByteArray> VaultSyncTransporting::grant(SyncAccessRequest) {
    // The throw happens inside the coroutine, so the error reaches the caller when the task is
    // awaited. The co_return is what makes this function a coroutine.
    throw VaultSyncError::invalid();
    co_return QByteArray();
}

} // namespace hortel
