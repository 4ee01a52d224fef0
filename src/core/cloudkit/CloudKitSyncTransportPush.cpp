#include "cloudkit/CloudKitSyncTransport.h"

#include "cloudkit/CloudKitCipherError.h"
#include "foundation/CacheCheck.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"

namespace hortel {
namespace {

// Removes the temporary files of the uploads on every way out of the push.
class UploadList {
public:
    UploadList() = default;
    UploadList(const UploadList&) = delete;
    UploadList& operator=(const UploadList&) = delete;
    ~UploadList() {
        for (const CloudKitCipherUpload& upload : uploads)
            upload.asset->removeAfterCompletion();
    }

    QList<CloudKitCipherUpload> uploads;
};

} // namespace

// One atomic publish of the whole outbox, at most three attempts. A collision means some of these records are
// stored already (an earlier exchange published them but was not acknowledged, or another store published the
// same files): those whose stored bytes equal the outbox's count as published, missing ones are published
// again, anything else is an error. Stored records are never overwritten.
QCoro::Task<QSet<QString>> CloudKitSyncTransport::push(const SyncExchangeRequest& request,
                                                       const VaultCloudKitSyncAccess& access,
                                                       std::shared_ptr<CloudKitCipherClient> client,
                                                       const VaultSyncBackendBinding& binding, bool hasBindingRecord,
                                                       UploadRoot uploadRoot) {
    const SyncCancellationPtr& cancellation = request.access.cancellation();
    const QList<SyncPendingFile>& pending = request.pending;
    // The publish that creates the binding record carries the vault's bootstrap file and a commit with it.
    if (!hasBindingRecord && (std::none_of(pending.cbegin(), pending.cend(),
                                           [](const SyncPendingFile& file) { return isBootstrapName(file.name); }) ||
                              std::none_of(pending.cbegin(), pending.cend(), [](const SyncPendingFile& file) {
                                  return file.name.endsWith(QStringLiteral(".commit"));
                              })))
        throw CloudKitCipherError::invalidRecord();
    if (uploadRoot.failure)
        std::rethrow_exception(uploadRoot.failure);

    UploadList list;
    for (const SyncPendingFile& file : pending) {
        const bool bootstrap = isBootstrapName(file.name);
        // The exchange has validated the outbox: each name carries the digest of its file's bytes.
        const QString digest = cachecheck::verified(
            "the digest a validated outbox name carries",
            [&] { return SyncCommitCodec::nameDigest(file.name).toString(); },
            [&] { return SyncCoding::digest(file.bytes); });
        CloudKitCipherMetadata metadata{recordID(request.vaultID, file.name),
                                        access.configuration.schemaVersion,
                                        bootstrap ? QStringLiteral("bootstrap") : QStringLiteral("commit"),
                                        request.vaultID,
                                        file.name,
                                        digest};
        // The outbox must pass what a file read from the zone must pass; its digest is known.
        checkedFile(CloudKitCipherRecord{metadata, file.bytes}, metadata, access.configuration, metadata.digest);
        auto asset = std::make_shared<CloudKitCipherAsset>(file.bytes, uploadRoot.path);
        list.uploads.append(CloudKitCipherUpload{std::move(metadata), std::move(asset)});
    }

    bool includeBinding = !hasBindingRecord;
    QList<CloudKitCipherUpload> unpublished = list.uploads;
    bool published = false;
    for (int attempt = 0; attempt < publishAttempts && !published; ++attempt) {
        cancellation->check();
        bool collided = false;
        try {
            QCoro::Task<> publishing =
                client->publish(unpublished, request.vaultID, includeBinding, binding.accountBinding, cancellation);
            co_await std::move(publishing);
            published = true;
        } catch (const CloudKitCipherError& error) {
            if (error != CloudKitCipherError::recordExists())
                throw;
            collided = true;
        }
        if (!collided)
            break;

        QCoro::Task<std::optional<CloudKitCipherMetadata>> reading =
            client->bindingRecord(binding.accountBinding, cancellation);
        const std::optional<CloudKitCipherMetadata> bindingRecord = co_await std::move(reading);
        if (!bindingRecord)
            throw CloudKitCipherError::partialFailure();
        validateBindingRecord(*bindingRecord, access.configuration, request.vaultID);

        includeBinding = false;
        unpublished.clear();
        for (const CloudKitCipherUpload& upload : list.uploads) {
            bool missing = false;
            try {
                QCoro::Task<CloudKitCipherRecord> fetching =
                    client->fetch(upload.metadata.recordID, binding.accountBinding, cancellation);
                const CloudKitCipherRecord record = co_await std::move(fetching);
                const SyncPendingFile stored = validatedFile(record, upload.metadata, access.configuration);
                const auto own = std::find_if(pending.cbegin(), pending.cend(),
                                              [&](const SyncPendingFile& file) { return file.name == stored.name; });
                if (own == pending.cend() || own->bytes != stored.bytes)
                    throw CloudKitCipherError::invalidRecord();
            } catch (const CloudKitCipherError& error) {
                if (error != CloudKitCipherError::recordMissing())
                    throw;
                missing = true;
            }
            if (missing)
                unpublished.append(upload);
        }
        if (unpublished.isEmpty())
            published = true;
        else if (attempt == publishAttempts - 1)
            throw CloudKitCipherError::partialFailure();
    }

    cancellation->check();
    QSet<QString> acknowledged;
    for (const SyncPendingFile& file : pending)
        acknowledged.insert(file.name);
    co_return acknowledged;
}

} // namespace hortel
