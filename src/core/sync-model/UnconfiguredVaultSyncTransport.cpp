/*
 * A transport whose discover and exchange calls each fail with the unconfigured backend error.
 */
#include "sync-model/UnconfiguredVaultSyncTransport.h"

#include "sync-model/VaultSyncBackendError.h"

namespace hortel {

QCoro::Task<SyncDiscovery> UnconfiguredVaultSyncTransport::discover(SyncAccessRequest) {
    throw VaultSyncBackendError::unconfigured();
    // The unreachable co_return makes this a coroutine, so the throw happens inside the task's
    // body.
    co_return SyncDiscovery{};
}

QCoro::Task<SyncExchangeResult> UnconfiguredVaultSyncTransport::exchange(SyncExchangeRequest) {
    throw VaultSyncBackendError::unconfigured();
    co_return SyncExchangeResult{};
}

} // namespace hortel
