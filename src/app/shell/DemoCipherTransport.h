#pragma once

#include "sync-model/VaultSyncTransporting.h"

namespace hortel {

// The demonstration's transport: reaches no folder, cloud or network. Discovery finds nothing; exchange and the
// folder grant (the interface's default) fail with VaultSyncError::invalid. Keeps no state.
class DemoCipherTransport final : public VaultSyncTransporting {
public:
    // A cancelled token ends discovery with its error.
    QCoro::Task<SyncDiscovery> discover(SyncAccessRequest request) override;
    QCoro::Task<SyncExchangeResult> exchange(SyncExchangeRequest request) override;
};

} // namespace hortel
