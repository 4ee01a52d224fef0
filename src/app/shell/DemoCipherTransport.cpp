/*
 * Implements the demonstration transport as coroutines: discovery returns an empty result unless
 * it is cancelled, and exchange always throws.
 */
#include "shell/DemoCipherTransport.h"

#include "sync-model/VaultSyncError.h"

namespace hortel {

QCoro::Task<SyncDiscovery> DemoCipherTransport::discover(SyncAccessRequest request) {
    if (request.cancellation())
        request.cancellation()->check();
    co_return SyncDiscovery{};
}

QCoro::Task<SyncExchangeResult> DemoCipherTransport::exchange(SyncExchangeRequest) {
    // Only the co_return below makes this function a coroutine.
    throw VaultSyncError::invalid();
    co_return SyncExchangeResult{};
}

} // namespace hortel
