#include "cloudkit/CloudKitSyncTransport.h"

#include "cloudkit/CloudKitCipherError.h"
#include "cloudkit/CloudKitExchangeCheckpoint.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"

namespace hortel {

// Pulls what the zone's change feed holds after the checkpoint, a bounded number of pages, then pushes the
// outbox when the feed has been read to its end, confirms that the account did not change meanwhile and hands
// back the new checkpoint. Nothing reaches the zone before the push; an error returns no result at all.
QCoro::Task<SyncExchangeResult> CloudKitSyncTransport::exchange(SyncExchangeRequest request) {
    const VaultCloudKitSyncAccess access = CloudKitSyncTransport::access(request.access);
    const std::shared_ptr<CloudKitCipherClient> client = this->client(access.configuration);
    const SyncCancellationPtr cancellation = request.access.cancellation();
    // Nothing of the transport is used after the first suspension.
    const QString temporaryRoot = temporaryRoot_;
    const Limits limits = limits_;

    if (!access.expectedAccountBinding)
        throw VaultSyncBackendError::accountUnavailable();
    if (!SyncCoding::isDigest(request.vaultID) || request.known.size() > maximumKnownNames)
        throw CloudKitCipherError::bounds();
    SyncCommitCodec::validateOutbox(request.pending);

    QCoro::Task<VaultSyncBackendBinding> probing = binding(access, client, cancellation);
    const VaultSyncBackendBinding start = co_await std::move(probing);

    QCoro::Task<std::optional<CloudKitCipherMetadata>> reading =
        client->bindingRecord(start.accountBinding, cancellation);
    const std::optional<CloudKitCipherMetadata> bindingRecord = co_await std::move(reading);
    if (bindingRecord)
        validateBindingRecord(*bindingRecord, access.configuration, request.vaultID);

    std::optional<QByteArray> token = CloudKitExchangeCheckpoint::startingToken(
        request.checkpoint, access.configuration, start.accountBinding, request.vaultID);

    QCoro::Task<Pull> pulling =
        pull(request, access, client, start, bindingRecord.has_value(), std::move(token), limits);
    Pull pulled = co_await std::move(pulling);
    SyncExchangeResult result = std::move(pulled.result);

    // A feed not read to its end may hold what makes the outbox obsolete or collide: push next time.
    if (!pulled.more && !request.pending.isEmpty()) {
        QCoro::Task<QSet<QString>> pushing =
            push(request, access, client, start, bindingRecord.has_value(), temporaryRoot);
        result.acknowledged = co_await std::move(pushing);
    }

    QCoro::Task<VaultSyncBackendBinding> confirming = binding(access, client, cancellation);
    const VaultSyncBackendBinding end = co_await std::move(confirming);
    if (end != start)
        throw VaultSyncBackendError::accountChanged();
    // The token from before the push: what this exchange published comes back as files next time.
    result.proposedCheckpoint =
        CloudKitExchangeCheckpoint{1, access.configuration, start.accountBinding, request.vaultID, pulled.token}
            .encode();
    co_return result;
}

QCoro::Task<CloudKitSyncTransport::Pull>
CloudKitSyncTransport::pull(const SyncExchangeRequest& request, const VaultCloudKitSyncAccess& access,
                            std::shared_ptr<CloudKitCipherClient> client, const VaultSyncBackendBinding& binding,
                            bool hasBindingRecord, std::optional<QByteArray> token, Limits limits) {
    const SyncCancellationPtr& cancellation = request.access.cancellation();
    Pull pull;
    pull.token = std::move(token);
    pull.result.backendBinding = binding;
    qint64 pages = 0;
    qint64 bytes = 0;
    bool restarted = false;
    while (pages < limits.pageBudget) {
        std::optional<CloudKitCipherPage> answer;
        bool expired = false;
        try {
            QCoro::Task<CloudKitCipherPage> paging =
                client->changes(pull.token, limits.pageLimit, binding.accountBinding, cancellation);
            answer = co_await std::move(paging);
        } catch (const CloudKitCipherError& error) {
            if (error == CloudKitCipherError::tokenExpired() && !restarted) {
                expired = true;
            } else if (error == CloudKitCipherError::zoneMissing() && !hasBindingRecord) {
                // The zone does not exist yet: the push makes it.
                pull.token.reset();
                break;
            } else {
                throw;
            }
        }
        if (expired) {
            // Once per exchange, from the beginning of the feed with a full budget again.
            restarted = true;
            pull.token.reset();
            pull.result.files.clear();
            bytes = 0;
            pages = 0;
            continue;
        }
        const CloudKitCipherPage& page = *answer;
        ++pages;
        cancellation->check();
        if (page.records.size() > limits.pageLimit || page.deletedRecordIDs.size() > limits.pageLimit ||
            (page.token ? page.token->size() : 0) > maximumTokenBytes)
            throw CloudKitCipherError::bounds();
        // The history is append-only: a deletion means the zone was tampered with or reset.
        if (!page.deletedRecordIDs.isEmpty())
            throw CloudKitCipherError::missingHistory();
        if (!hasBindingRecord && (!page.records.isEmpty() || page.more))
            throw CloudKitCipherError::invalidRecord();
        for (const CloudKitCipherMetadata& metadata : page.records) {
            validate(metadata, access.configuration);
            pull.result.observedVaultIDs.insert(metadata.vaultID);
            if (metadata.vaultID != request.vaultID)
                throw VaultSyncBackendError::foreignVault();
            if (metadata.kind == QStringLiteral("binding"))
                continue;
            QCoro::Task<CloudKitCipherRecord> fetching =
                client->fetch(metadata.recordID, binding.accountBinding, cancellation);
            const CloudKitCipherRecord record = co_await std::move(fetching);
            SyncPendingFile file = validatedFile(record, metadata, access.configuration);
            if (bytes + file.bytes.size() > limits.pullBytesLimit)
                throw CloudKitCipherError::bounds();
            const bool repeated = std::any_of(pull.result.files.cbegin(), pull.result.files.cend(),
                                              [&](const SyncPendingFile& held) { return held.name == file.name; });
            if (!repeated) {
                bytes += file.bytes.size();
                pull.result.files.append(std::move(file));
            }
        }
        if (page.more && (!page.token || page.token == pull.token))
            throw CloudKitCipherError::invalidRecord();
        pull.token = page.token;
        pull.result.more = page.more;
        pull.more = page.more;
        if (!page.more)
            break;
    }
    co_return pull;
}

} // namespace hortel
