#pragma once

#include "sync-model/VaultSyncTransporting.h"

namespace hortel {

// The transport that reaches no backend: discovery and exchange always fail as unconfigured, while the local
// vault stays usable.
class UnconfiguredVaultSyncTransport final : public VaultSyncTransporting {
public:
    QCoro::Task<SyncDiscovery> discover(SyncAccessRequest request) override;
    QCoro::Task<SyncExchangeResult> exchange(SyncExchangeRequest request) override;
};

} // namespace hortel
