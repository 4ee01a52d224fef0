#pragma once

#include "cloudkit/CloudKitCipherClient.h"
#include "scheduling/VaultBackgroundExecutor.h"
#include "sync-model/VaultSyncTransporting.h"

#include <QHash>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace hortel {

// How much one exchange of the cloud transport pulls: records per change page, pages, and file bytes in all.
struct CloudKitExchangeLimits {
    qint64 pageLimit = 1;
    qint64 pageBudget = 4;
    qint64 pullBytesLimit = 33'554'432;
};

// Synchronisation through one zone of the cloud database, over a cloud client per backend configuration. It
// moves sealed sync files only and checks names, digests, sizes, record metadata and the account behind the
// backend: every discovery and exchange confirms the account binding at its start and at its end. It keeps no
// state between calls but its clients; the position in the zone's change feed travels in the checkpoint the
// store keeps. Calls run on the caller's thread, suspended while the client works on its own.
class CloudKitSyncTransport final : public VaultSyncTransporting {
public:
    using ClientFactory = std::function<std::shared_ptr<CloudKitCipherClient>(const VaultCloudKitConfiguration&)>;

    using Limits = CloudKitExchangeLimits;

    // Defaults: native clients with the build's entitlements; the system's temporary folder; fetched files
    // checked on a thread of the transport's own.
    explicit CloudKitSyncTransport(ClientFactory clientFactory = nativeClients(), QString temporaryRoot = QString(),
                                   Limits limits = Limits(), std::shared_ptr<VaultBackgroundExecutor> fileChecks = {});
    // With a private (0700) temporary folder of its own under parent, removed with the transport. When it cannot
    // be made, every push fails with the platform's error.
    static std::shared_ptr<CloudKitSyncTransport>
    withPrivateTemporaryRoot(ClientFactory clientFactory = nativeClients(), Limits limits = Limits(),
                             const QString& parent = QString());
    ~CloudKitSyncTransport() override;

    static ClientFactory nativeClients();

    // "v1-" + vault + "-" + the hex SHA-256 of the UTF-8 file name.
    static QString recordID(const QString& vaultID, const QString& fileName);

    // The request's cloud access with a valid configuration: the token's error, unsupported for a folder
    // request, or the configuration's error.
    static VaultCloudKitSyncAccess access(const SyncAccessRequest& request);
    // The one client of that configuration, made on first use and kept for the transport's lifetime.
    std::shared_ptr<CloudKitCipherClient> client(const VaultCloudKitConfiguration& configuration);
    // The account binding behind the access, checked against the expected one (accountChanged).
    static QCoro::Task<VaultSyncBackendBinding> binding(VaultCloudKitSyncAccess access,
                                                        std::shared_ptr<CloudKitCipherClient> client,
                                                        SyncCancellationPtr cancellation);
    // One record's metadata against the record rules; invalidRecord, or the canonical-name error.
    static void validate(const CloudKitCipherMetadata& metadata, const VaultCloudKitConfiguration& configuration);
    // A fetched record as the sync file it must be under the metadata it was listed with.
    static SyncPendingFile validatedFile(const CloudKitCipherRecord& record, const CloudKitCipherMetadata& expected,
                                         const VaultCloudKitConfiguration& configuration);

    QCoro::Task<SyncDiscovery> discover(SyncAccessRequest request) override;
    QCoro::Task<SyncExchangeResult> exchange(SyncExchangeRequest request) override;

    const Limits& limits() const { return limits_; }

    static constexpr qsizetype maximumKnownNames = 32768;
    static constexpr qsizetype maximumTokenBytes = 65536;
    static constexpr int publishAttempts = 3;

    static const QString bindingRecordID;

private:
    // Where fetched files are checked: the executor handed in, or the transport's own thread.
    std::shared_ptr<VaultBackgroundExecutor> fileChecks();
    // The zone's binding record must pass the record rules and be this vault's (foreignVault).
    static void validateBindingRecord(const CloudKitCipherMetadata& metadata,
                                      const VaultCloudKitConfiguration& configuration, const QString& vaultID);
    static bool isBootstrapName(const QString& fileName);
    // validatedFile() where the digest of the record's bytes is known already.
    static SyncPendingFile checkedFile(const CloudKitCipherRecord& record, const CloudKitCipherMetadata& expected,
                                       const VaultCloudKitConfiguration& configuration,
                                       const std::optional<QString>& bytesDigest);

    // What the pull of one exchange leaves for the push and the checkpoint.
    struct Pull {
        SyncExchangeResult result;
        std::optional<QByteArray> token;
        bool more = false;
    };

    static QCoro::Task<Pull> pull(const SyncExchangeRequest& request, const VaultCloudKitSyncAccess& access,
                                  std::shared_ptr<CloudKitCipherClient> client, const VaultSyncBackendBinding& binding,
                                  bool hasBindingRecord, std::optional<QByteArray> token, Limits limits,
                                  std::shared_ptr<VaultBackgroundExecutor> checks);
    // validatedFile() on the checks' thread, or here without one.
    static QCoro::Task<SyncPendingFile> checkFetched(std::shared_ptr<VaultBackgroundExecutor> checks,
                                                     CloudKitCipherRecord record, CloudKitCipherMetadata expected,
                                                     VaultCloudKitConfiguration configuration);
    // Waits for the check of the file fetched last, if any, and adds the file to the pull within its byte bound.
    static QCoro::Task<> admitChecked(std::optional<QCoro::Task<SyncPendingFile>>& checking, Pull& pull, qint64& bytes,
                                      const Limits& limits);
    // Where the uploads' files are written: a folder, or the error that kept the transport from making its own.
    struct UploadRoot {
        QString path;
        std::exception_ptr failure;
    };
    // Publishes the outbox, which the exchange has validated; the names now stored in the zone.
    static QCoro::Task<QSet<QString>> push(const SyncExchangeRequest& request, const VaultCloudKitSyncAccess& access,
                                           std::shared_ptr<CloudKitCipherClient> client,
                                           const VaultSyncBackendBinding& binding, bool hasBindingRecord,
                                           UploadRoot uploadRoot);

    ClientFactory factory_;
    UploadRoot uploadRoot_;
    const Limits limits_;
    // The private folder the transport made, removed with it; empty when it was handed one.
    QString ownedRoot_;
    std::mutex mutex_;
    QHash<VaultCloudKitConfiguration, std::shared_ptr<CloudKitCipherClient>> clients_;
    // The thread that checks a fetched file while the next one is fetched, started by the first exchange; none
    // while no thread could start.
    std::shared_ptr<VaultBackgroundExecutor> checks_;
};

} // namespace hortel
