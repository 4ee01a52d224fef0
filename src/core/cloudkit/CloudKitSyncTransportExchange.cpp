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
    const UploadRoot uploadRoot = uploadRoot_;
    const Limits limits = limits_;
    const std::shared_ptr<VaultBackgroundExecutor> checks = fileChecks();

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
        pull(request, access, client, start, bindingRecord.has_value(), std::move(token), limits, checks);
    Pull pulled = co_await std::move(pulling);
    SyncExchangeResult result = std::move(pulled.result);

    // A feed not read to its end may hold what makes the outbox obsolete or collide: push next time.
    if (!pulled.more && !request.pending.isEmpty()) {
        QCoro::Task<QSet<QString>> pushing =
            push(request, access, client, start, bindingRecord.has_value(), uploadRoot);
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

QCoro::Task<SyncPendingFile> CloudKitSyncTransport::checkFetched(std::shared_ptr<VaultBackgroundExecutor> checks,
                                                                 CloudKitCipherRecord record,
                                                                 CloudKitCipherMetadata expected,
                                                                 VaultCloudKitConfiguration configuration) {
    if (!checks)
        co_return validatedFile(record, expected, configuration);
    QCoro::Task<SyncPendingFile> checking = checks->run(
        [record = std::move(record), expected = std::move(expected), configuration = std::move(configuration)] {
            return validatedFile(record, expected, configuration);
        });
    co_return co_await std::move(checking);
}

QCoro::Task<> CloudKitSyncTransport::admitChecked(std::optional<QCoro::Task<SyncPendingFile>>& checking, Pull& pull,
                                                  qint64& bytes, const Limits& limits) {
    if (!checking)
        co_return;
    QCoro::Task<SyncPendingFile> waiting = std::move(*checking);
    checking.reset();
    SyncPendingFile file = co_await std::move(waiting);
    if (bytes + file.bytes.size() > limits.pullBytesLimit)
        throw CloudKitCipherError::bounds();
    const bool repeated = std::any_of(pull.result.files.cbegin(), pull.result.files.cend(),
                                      [&](const SyncPendingFile& held) { return held.name == file.name; });
    if (!repeated) {
        bytes += file.bytes.size();
        pull.result.files.append(std::move(file));
    }
}

// Each fetched file is checked while the pull goes on: the check of one file runs while the next page and file
// are fetched. The files are still added in order, and a file's own error comes before that of anything the pull
// did after fetching it, as if it had been checked at once.
QCoro::Task<CloudKitSyncTransport::Pull>
CloudKitSyncTransport::pull(const SyncExchangeRequest& request, const VaultCloudKitSyncAccess& access,
                            std::shared_ptr<CloudKitCipherClient> client, const VaultSyncBackendBinding& binding,
                            bool hasBindingRecord, std::optional<QByteArray> token, Limits limits,
                            std::shared_ptr<VaultBackgroundExecutor> checks) {
    const SyncCancellationPtr& cancellation = request.access.cancellation();
    Pull pull;
    pull.token = std::move(token);
    pull.result.backendBinding = binding;
    qint64 pages = 0;
    qint64 bytes = 0;
    bool restarted = false;
    // The file fetched last while it is checked.
    std::optional<QCoro::Task<SyncPendingFile>> checking;
    std::exception_ptr failed;
    try {
        while (pages < limits.pageBudget) {
            std::optional<CloudKitCipherPage> answer;
            bool expired = false;
            bool zoneMissing = false;
            try {
                QCoro::Task<CloudKitCipherPage> paging =
                    client->changes(pull.token, limits.pageLimit, binding.accountBinding, cancellation);
                answer = co_await std::move(paging);
            } catch (const CloudKitCipherError& error) {
                if (error == CloudKitCipherError::tokenExpired() && !restarted) {
                    expired = true;
                } else if (error == CloudKitCipherError::zoneMissing() && !hasBindingRecord) {
                    zoneMissing = true;
                } else {
                    throw;
                }
            }
            if (zoneMissing) {
                // The zone does not exist yet: the push makes it.
                pull.token.reset();
                break;
            }
            if (expired) {
                // Once per exchange, from the beginning of the feed with a full budget again.
                QCoro::Task<> admitting = admitChecked(checking, pull, bytes, limits);
                co_await std::move(admitting);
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
                CloudKitCipherRecord record = co_await std::move(fetching);
                QCoro::Task<> admitting = admitChecked(checking, pull, bytes, limits);
                co_await std::move(admitting);
                checking = checkFetched(checks, std::move(record), metadata, access.configuration);
            }
            if (page.more && (!page.token || page.token == pull.token))
                throw CloudKitCipherError::invalidRecord();
            pull.token = page.token;
            pull.result.more = page.more;
            pull.more = page.more;
            if (!page.more)
                break;
        }
    } catch (...) {
        failed = std::current_exception();
    }
    // The last file's check, whose error also comes before one of the pull's since.
    QCoro::Task<> admitting = admitChecked(checking, pull, bytes, limits);
    co_await std::move(admitting);
    if (failed)
        std::rethrow_exception(failed);
    co_return pull;
}

} // namespace hortel
