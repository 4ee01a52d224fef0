#pragma once

#include "sync-model/SyncCancellation.h"
#include "sync-model/SyncPendingFile.h"
#include "sync-model/VaultSyncAccess.h"
#include "sync-model/VaultSyncBackendBinding.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace hortel {

// Where and how to reach a backend, with the token of the operation. Copies share the token. There is no
// request without a token: a null one stops the program.
class SyncAccessRequest {
public:
    SyncAccessRequest(QString knownDirectory, std::optional<QString> selectedDirectory,
                      std::optional<QByteArray> bookmark, SyncCancellationPtr cancellation,
                      VaultLegacyNames names = VaultLegacyNames::morvane());
    SyncAccessRequest(VaultCloudKitSyncAccess cloudKit, SyncCancellationPtr cancellation);

    const VaultSyncAccessContext& context() const { return context_; }
    const SyncCancellationPtr& cancellation() const { return cancellation_; }
    // The folder request's names; the built-in names for the cloud backend, whatever the product names.
    const VaultLegacyNames& legacyNames() const;

private:
    VaultSyncAccessContext context_;
    SyncCancellationPtr cancellation_;
};

struct SyncExchangeRequest {
    SyncAccessRequest access;
    QString vaultID;
    QList<SyncPendingFile> pending;
    QSet<QString> known;
    std::optional<QByteArray> checkpoint;
};

struct SyncExchangeResult {
    QList<SyncPendingFile> files;
    std::optional<QByteArray> legacyCurrent;
    std::optional<QString> legacyWarning;
    QSet<QString> acknowledged;
    bool more = false;
    std::optional<QByteArray> proposedCheckpoint;
    std::optional<VaultSyncBackendBinding> backendBinding;
    QSet<QString> observedVaultIDs;
};

struct SyncDiscovery {
    QList<QByteArray> candidates;
    bool journalExists = false;
    bool moreCandidates = false;
    std::optional<VaultSyncBackendBinding> backendBinding;
    QSet<QString> observedVaultIDs;
    std::optional<QString> legacyWarning;
};

// The one interface between the store and a synchronisation backend. Transports work away from the GUI thread,
// take requests and return results by value, and never touch the store. Errors propagate through co_await.
class VaultSyncTransporting {
public:
    virtual ~VaultSyncTransporting() = default;

    virtual QCoro::Task<SyncDiscovery> discover(SyncAccessRequest request) = 0;
    virtual QCoro::Task<SyncExchangeResult> exchange(SyncExchangeRequest request) = 0;
    // Turns a chosen folder into a stored grant. Transports without a folder grant keep this default, which
    // fails with VaultSyncError::invalid and leaves the token alone.
    virtual QCoro::Task<QByteArray> grant(SyncAccessRequest request);
};

} // namespace hortel
