#include "cloudkit/CloudKitSyncTransport.h"

#include "cloudkit/CloudKitCipherError.h"
#include "sync-model/VaultSyncBackendError.h"

namespace hortel {

// Reads only: a vault in the zone is announced by its binding record, which names the vault's bootstrap file;
// a zone without one must be empty. The account is probed before and after the reads, so that a switch in
// between fails instead of attributing one account's vault to another.
QCoro::Task<SyncDiscovery> CloudKitSyncTransport::discover(SyncAccessRequest request) {
    const VaultCloudKitSyncAccess access = CloudKitSyncTransport::access(request);
    const std::shared_ptr<CloudKitCipherClient> client = this->client(access.configuration);
    const SyncCancellationPtr cancellation = request.cancellation();

    QCoro::Task<VaultSyncBackendBinding> probing = binding(access, client, cancellation);
    const VaultSyncBackendBinding first = co_await std::move(probing);
    QCoro::Task<std::optional<CloudKitCipherMetadata>> reading =
        client->bindingRecord(first.accountBinding, cancellation);
    const std::optional<CloudKitCipherMetadata> record = co_await std::move(reading);

    SyncDiscovery discovery;
    discovery.backendBinding = first;
    if (record) {
        validate(*record, access.configuration);
        if (record->kind != QStringLiteral("binding"))
            throw CloudKitCipherError::invalidRecord();
        const CloudKitCipherMetadata expected{recordID(record->vaultID, record->fileName),
                                              1,
                                              QStringLiteral("bootstrap"),
                                              record->vaultID,
                                              record->fileName,
                                              record->digest};
        QCoro::Task<CloudKitCipherRecord> fetching =
            client->fetch(expected.recordID, first.accountBinding, cancellation);
        const CloudKitCipherRecord bootstrap = co_await std::move(fetching);
        SyncPendingFile file = validatedFile(bootstrap, expected, access.configuration);
        discovery.candidates = {std::move(file.bytes)};
        discovery.journalExists = true;
        discovery.observedVaultIDs = {record->vaultID};
    } else {
        try {
            QCoro::Task<CloudKitCipherPage> paging =
                client->changes(std::nullopt, 1, first.accountBinding, cancellation);
            const CloudKitCipherPage page = co_await std::move(paging);
            // Records without a binding record are never adopted, nor overwritten later.
            if (!page.records.isEmpty() || !page.deletedRecordIDs.isEmpty() || page.more)
                throw CloudKitCipherError::invalidRecord();
        } catch (const CloudKitCipherError& error) {
            if (error != CloudKitCipherError::zoneMissing())
                throw;
        }
    }

    QCoro::Task<VaultSyncBackendBinding> confirming = binding(access, client, cancellation);
    const VaultSyncBackendBinding second = co_await std::move(confirming);
    if (second != first)
        throw VaultSyncBackendError::accountChanged();
    co_return discovery;
}

} // namespace hortel
