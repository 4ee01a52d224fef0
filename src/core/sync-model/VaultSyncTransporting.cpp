#include "sync-model/VaultSyncTransporting.h"

#include "sync-model/VaultSyncError.h"

namespace hortel {

SyncAccessRequest::SyncAccessRequest(QString knownDirectory, std::optional<QString> selectedDirectory,
                                     std::optional<QByteArray> bookmark, SyncCancellationPtr cancellation,
                                     VaultLegacyNames names)
    : context_(VaultFileProviderSyncAccess{std::move(knownDirectory), std::move(selectedDirectory), std::move(bookmark),
                                           std::move(names)}),
      cancellation_(std::move(cancellation)) {}

SyncAccessRequest::SyncAccessRequest(VaultCloudKitSyncAccess cloudKit, SyncCancellationPtr cancellation)
    : context_(std::move(cloudKit)), cancellation_(std::move(cancellation)) {}

const VaultLegacyNames& SyncAccessRequest::legacyNames() const {
    if (const auto* folder = std::get_if<VaultFileProviderSyncAccess>(&context_))
        return folder->names;
    return VaultLegacyNames::morvane();
}

QCoro::Task<QByteArray> VaultSyncTransporting::grant(SyncAccessRequest) {
    throw VaultSyncError::invalid();
    co_return QByteArray();
}

} // namespace hortel
