/*
 * Connects the sync layer to the private cloud database. It checks the access request, keeps one
 * database client per configuration, probes the account binding, and validates every record's
 * metadata and fetched bytes. Clients and the file-check executor are made lazily under one mutex
 * and then shared. Uploads are staged under a temporary root; a transport made by
 * withPrivateTemporaryRoot creates that root owner-only and removes it when destroyed. If the root
 * cannot be made, the failure is stored with the root instead of thrown.
 */
#include "cloudkit/CloudKitSyncTransport.h"

#include "cloudkit/CloudKitCipherError.h"
#include "cloudkit/NativeCloudKitCipherClient.h"
#include "files/PlatformFileError.h"
#include "scheduling/SerialWorkQueue.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace hortel {
namespace {

const QString bootstrapPrefix = QStringLiteral("bootstrap-");
const QString bindingKind = QStringLiteral("binding");
const QString bootstrapKind = QStringLiteral("bootstrap");
const QString commitKind = QStringLiteral("commit");

// Every metadata rule fails the same way, as invalidRecord, with no detail on which rule broke.
void requireRecord(bool rule) {
    if (!rule)
        throw CloudKitCipherError::invalidRecord();
}

// Hashing a fetched file and reading its header take about as long as fetching the next one, so the two overlap.
// Without a thread the checks run on the caller's thread, one after the other as before.
std::shared_ptr<VaultBackgroundExecutor> fileCheckThread() {
    try {
        return std::make_shared<SerialWorkQueue>();
    } catch (const std::system_error&) {
        return nullptr;
    }
}

} // namespace

const QString CloudKitSyncTransport::bindingRecordID = QStringLiteral("vault-binding-v1");

// An empty temporary root falls back to the system's temporary folder, and the root's error slot
// starts empty.
CloudKitSyncTransport::CloudKitSyncTransport(ClientFactory clientFactory, QString temporaryRoot, Limits limits,
                                             std::shared_ptr<VaultBackgroundExecutor> fileChecks)
    : factory_(std::move(clientFactory)), uploadRoot_{temporaryRoot.isEmpty() ? QDir::tempPath()
                                                                              : std::move(temporaryRoot),
                                                      nullptr},
      limits_(limits), checks_(std::move(fileChecks)) {}

std::shared_ptr<CloudKitSyncTransport>
CloudKitSyncTransport::withPrivateTemporaryRoot(ClientFactory clientFactory, Limits limits, const QString& parent) {
    // mkdtemp makes the folder owner-only under a name nobody could have prepared. Without it there is no
    // other place: a fixed name in a shared folder could be another user's.
    QByteArray path =
        QFile::encodeName((parent.isEmpty() ? QDir::tempPath() : parent) + QStringLiteral("/hortel-cloud-XXXXXX"));
    auto transport = std::make_shared<CloudKitSyncTransport>(std::move(clientFactory), QString(), limits);
    // mkdtemp replaces the XXXXXX in place, so path then names the folder actually made.
    if (::mkdtemp(path.data())) {
        transport->ownedRoot_ = QFile::decodeName(path);
        transport->uploadRoot_ = UploadRoot{transport->ownedRoot_, nullptr};
    } else {
        transport->uploadRoot_ = UploadRoot{QString(), std::make_exception_ptr(PlatformFileError(
                                                           errno, QFile::decodeName(path), QStringLiteral("mkdtemp")))};
    }
    return transport;
}

CloudKitSyncTransport::~CloudKitSyncTransport() {
    // Only a root this transport made is removed; a root passed to the constructor is left alone.
    if (!ownedRoot_.isEmpty())
        QDir(ownedRoot_).removeRecursively();
}

CloudKitSyncTransport::ClientFactory CloudKitSyncTransport::nativeClients() {
    return [](const VaultCloudKitConfiguration& configuration) -> std::shared_ptr<CloudKitCipherClient> {
        return std::make_shared<NativeCloudKitCipherClient>(configuration);
    };
}

// For vault "abc" and file "f" this gives "v1-abc-" followed by the digest of the file name's
// UTF-8 bytes.
QString CloudKitSyncTransport::recordID(const QString& vaultID, const QString& fileName) {
    return QStringLiteral("v1-") + vaultID + QLatin1Char('-') + SyncCoding::digest(fileName.toUtf8());
}

VaultCloudKitSyncAccess CloudKitSyncTransport::access(const SyncAccessRequest& request) {
    // A cancelled request fails before the context is inspected. Only a CloudKit context is
    // accepted, and its configuration must validate before it is returned.
    request.cancellation()->check();
    const auto* cloudKit = std::get_if<VaultCloudKitSyncAccess>(&request.context());
    if (!cloudKit)
        throw VaultSyncBackendError::unsupported();
    cloudKit->configuration.validate();
    return *cloudKit;
}

std::shared_ptr<CloudKitCipherClient> CloudKitSyncTransport::client(const VaultCloudKitConfiguration& configuration) {
    const std::lock_guard lock(mutex_);
    // Clients are cached by configuration, so requests with an equal configuration share one
    // client. The factory runs under the lock, so two concurrent requests never make two clients
    // for one configuration.
    auto found = clients_.constFind(configuration);
    if (found != clients_.constEnd())
        return *found;
    std::shared_ptr<CloudKitCipherClient> made = factory_(configuration);
    clients_.insert(configuration, made);
    return made;
}

std::shared_ptr<VaultBackgroundExecutor> CloudKitSyncTransport::fileChecks() {
    const std::lock_guard lock(mutex_);
    // A failed thread start leaves checks_ null, so the next call tries again.
    if (!checks_)
        checks_ = fileCheckThread();
    return checks_;
}

QCoro::Task<VaultSyncBackendBinding> CloudKitSyncTransport::binding(VaultCloudKitSyncAccess access,
                                                                    std::shared_ptr<CloudKitCipherClient> client,
                                                                    SyncCancellationPtr cancellation) {
    QCoro::Task<QByteArray> probing = client->account(cancellation);
    QByteArray account = co_await std::move(probing);
    // The extra check catches a cancel that came after the probe finished, before its binding is
    // used.
    cancellation->check();
    VaultSyncBackendBinding binding{access.configuration, std::move(account)};
    binding.validate();
    // Only an access that names an expected account is compared; without one, any validated
    // binding is accepted.
    if (access.expectedAccountBinding && *access.expectedAccountBinding != binding.accountBinding)
        throw VaultSyncBackendError::accountChanged();
    co_return binding;
}

void CloudKitSyncTransport::validate(const CloudKitCipherMetadata& metadata,
                                     const VaultCloudKitConfiguration& configuration) {
    // The binding record follows fixed rules of its own: fixed ID, schema 1, digests for vault and
    // content, and a file name of the form bootstrap-<digest>.json. Other records are judged
    // against the configuration.
    if (metadata.kind == bindingKind) {
        requireRecord(metadata.recordID == bindingRecordID && metadata.schema == 1 &&
                      SyncCoding::isDigest(metadata.vaultID) && SyncCoding::isDigest(metadata.digest) &&
                      metadata.fileName == bootstrapPrefix + metadata.digest + QStringLiteral(".json"));
        return;
    }
    requireRecord(metadata.schema == configuration.schemaVersion);
    requireRecord(SyncCoding::isDigest(metadata.vaultID) && SyncCoding::isDigest(metadata.digest));
    // The name must already be in canonical form, since the record ID below is derived from it and
    // a second spelling would give a second ID.
    requireRecord(SyncCommitCodec::canonicalName(metadata.fileName) == metadata.fileName);
    requireRecord(metadata.recordID == recordID(metadata.vaultID, metadata.fileName));
    // A name beginning with bootstrap- must be of kind bootstrap, and every other name of kind
    // commit.
    requireRecord(metadata.kind == (isBootstrapName(metadata.fileName) ? bootstrapKind : commitKind));
    requireRecord(metadata.fileName.contains(metadata.digest));
}

void CloudKitSyncTransport::validateBindingRecord(const CloudKitCipherMetadata& metadata,
                                                  const VaultCloudKitConfiguration& configuration,
                                                  const QString& vaultID) {
    validate(metadata, configuration);
    // Malformed metadata fails as invalidRecord first; well-formed metadata of another kind or
    // vault means the zone belongs elsewhere.
    if (metadata.kind != bindingKind || metadata.vaultID != vaultID)
        throw VaultSyncBackendError::foreignVault();
}

bool CloudKitSyncTransport::isBootstrapName(const QString& fileName) {
    return fileName.startsWith(bootstrapPrefix);
}

SyncPendingFile CloudKitSyncTransport::validatedFile(const CloudKitCipherRecord& record,
                                                     const CloudKitCipherMetadata& expected,
                                                     const VaultCloudKitConfiguration& configuration) {
    return checkedFile(record, expected, configuration, std::nullopt);
}

SyncPendingFile CloudKitSyncTransport::checkedFile(const CloudKitCipherRecord& record,
                                                   const CloudKitCipherMetadata& expected,
                                                   const VaultCloudKitConfiguration& configuration,
                                                   const std::optional<QString>& bytesDigest) {
    // The fetched record must match the expected metadata field for field, letter case included.
    requireRecord(record.metadata == expected);
    validate(expected, configuration);
    requireRecord(!record.bytes.isEmpty() && record.bytes.size() <= SyncCommitCodec::maximumBytes);
    // Megabytes each: hashed once, and only the header of a commit is read.
    const QString digest = bytesDigest ? *bytesDigest : SyncCoding::digest(record.bytes);
    requireRecord(digest == expected.digest);
    SyncPendingFile file{expected.fileName, record.bytes};
    SyncCommitCodec::validateName(file, digest);
    // Bootstrap and binding files end here; only a commit's header is read and checked against the
    // metadata.
    if (expected.kind != commitKind)
        return file;
    const SyncCommitCodec::Header header = SyncCommitCodec::headerWithoutCipher(record.bytes);
    // For example, a commit whose header id is "x" must be named "x-…". The dash keeps an id that
    // is only a prefix of another from matching.
    requireRecord(header.schema == 1 && header.vault == expected.vaultID &&
                  expected.fileName.startsWith(header.id + QLatin1Char('-')));
    return file;
}

} // namespace hortel
