/*
 * Turns the cloud database's rows and errors into the cipher client's answers: the account probe
 * that yields a binding, error classification, and the check of stored records. account runs
 * connecting and the identity query as one worker job. Back on the caller's thread, it then
 * decides whether the outcome pauses the epoch, leaves it alone, or binds it; gate repeats that
 * probe and compares bindings. classify maps a single database error to a client error and hands
 * partial failures to classifyBatch, whose BatchWalk flattens nested item errors into codes within
 * fixed bounds. metadata validates a record read back before its fields are returned.
 */
#include "cloudkit/NativeCloudKitCipherClient.h"

#include "cloudkit/CloudDatabaseError.h"
#include "cloudkit/CloudRecordColumns.h"
#include "foundation/Json.h"
#include "sync-model/SyncCoding.h"

#include <QScopeGuard>
#include <QSet>

namespace hortel {
namespace {

// Bounds for BatchWalk: depth counts nested partial failures, codes counts leaf codes across all
// errors, and items counts the entries of one partial failure. Passing any of them sets overflow.
constexpr int maximumBatchDepth = 8;
constexpr qsizetype maximumBatchCodes = 128;
constexpr qsizetype maximumBatchItems = 128;

struct BatchWalk {
    QList<CloudDatabaseError::Code> codes;
    bool overflow = false;

    // Rethrows the error to inspect its type. A non-partial database error adds its code, a
    // partial failure recurses into each item at depth+1, and anything else sets overflow.
    // Example: a partial failure with items serverRecordChanged and batchRequestFailed yields
    // codes [serverRecordChanged, batchRequestFailed].
    void walk(const std::exception_ptr& error, int depth) {
        if (depth >= maximumBatchDepth || codes.size() >= maximumBatchCodes) {
            overflow = true;
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const CloudDatabaseError& databaseError) {
            if (databaseError.code() != CloudDatabaseError::Code::partialFailure) {
                codes.append(databaseError.code());
                return;
            }
            const CloudDatabaseError::ItemErrors& items = databaseError.itemErrors();
            // An empty partial failure has no code to decide by, so it counts as overflow rather
            // than as success.
            if (items.isEmpty() || items.size() > maximumBatchItems) {
                overflow = true;
                return;
            }
            for (const auto& item : items)
                walk(item.second, depth + 1);
        } catch (...) {
            overflow = true;
        }
    }

    // Every code is either the deciding one or a record refused only because another one failed, and the
    // deciding one occurs.
    bool decidedBy(CloudDatabaseError::Code code) const {
        // Example: [batchRequestFailed, unknownItem] is decided by unknownItem. [unknownItem,
        // serverRecordChanged] decides neither code, since each is a foreign code for the other.
        // [batchRequestFailed] alone decides nothing, because seen stays false.
        bool seen = false;
        for (CloudDatabaseError::Code collected : codes) {
            if (collected == code)
                seen = true;
            else if (collected != CloudDatabaseError::Code::batchRequestFailed)
                return false;
        }
        return seen;
    }
};

// The account probe's answers: who the role is, which server installation and environment answer, and the
// role's user record name, every text cut on the server.
QByteArray identityQuery() {
    // Columns read by index in account: 0 role, 1 schema version, 2 installation, 3 environment
    // setting or empty when unset, 4 the role's user record name, which is null when the role has
    // none yet.
    return "SELECT " + cloudBoundedText("current_user::text") + ", s.version, " +
           cloudBoundedText("s.installation::text") + ", " +
           cloudBoundedText("coalesce(current_setting('hortel.environment', true), '')") + ", (SELECT " +
           cloudBoundedText("record_name") +
           " FROM hortel_cloud.users WHERE owner = current_user) FROM hortel_cloud.schema_info s";
}

QByteArray userRecordQuery() {
    return "SELECT " + cloudBoundedText("record_name") + " FROM hortel_cloud.users WHERE owner = current_user";
}

// A text of the probe's answers; a server that sends one past the bound is none the client can work with.
QString identityText(const CloudDatabaseRows& rows, int column) {
    // Reads row 0 only; account checks the row count before calling this.
    std::optional<QString> text = cloudBoundedTextValue(rows, 0, column);
    if (!text)
        throw CloudKitCipherError::unavailable();
    return *std::move(text);
}

} // namespace

NativeCloudKitCipherClient::NativeCloudKitCipherClient(VaultCloudKitConfiguration configuration,
                                                       QVariantMap entitlements, CloudDatabaseTimeouts timeouts)
    : configuration_(std::move(configuration)), entitlements_(std::move(entitlements)), timeouts_(timeouts) {}

NativeCloudKitCipherClient::~NativeCloudKitCipherClient() = default;

// Made lazily under the client's lock, so concurrent first calls share one runtime. Entitlements
// are validated only at that point, and a throw stores nothing, so the next call tries again.
std::shared_ptr<NativeCipherRuntime> NativeCloudKitCipherClient::runtime() {
    std::lock_guard lock(mutex_);
    if (storedRuntime_)
        return storedRuntime_;
    NativeCloudKitEntitlements::validate(entitlements_, configuration_);
    storedRuntime_ = std::make_shared<NativeCipherRuntime>(configuration_, timeouts_);
    return storedRuntime_;
}

void NativeCloudKitCipherClient::noticeAccountChange() {
    // The pointer is copied under the lock and changed is called outside it, so the client's lock
    // is never held while the runtime takes its own.
    std::shared_ptr<NativeCipherRuntime> runtime;
    {
        std::lock_guard lock(mutex_);
        runtime = storedRuntime_;
    }
    if (runtime)
        runtime->changed();
}

QByteArray NativeCloudKitCipherClient::accountBinding(const VaultCloudKitConfiguration& configuration,
                                                      const QString& userRecordName) {
    // Compact JSON carries no raw zero byte, so the first zero byte marks exactly where the user
    // record name begins.
    QByteArray input = json::compact(configuration.toJson());
    input.append('\0');
    input.append(userRecordName.toUtf8());
    return SyncCoding::digest(input).toLatin1();
}

QCoro::Task<QByteArray> NativeCloudKitCipherClient::account(SyncCancellationPtr cancellation) {
    cancellation->check();
    const std::shared_ptr<NativeCipherRuntime> runtime = this->runtime();
    // Later checkProbe calls, on the worker and again on the caller's thread, tie each step to the
    // epoch the probe started under.
    const qint64 epoch = runtime->probeEpoch();
    // A cancel of the token ends connecting and the probe's statements at once.
    const auto operation = std::make_shared<CloudDatabaseOperation>();
    // The scope guard removes the hook on every exit, including throws and cancellation, so the
    // token stops reaching this operation once the probe ends.
    const QUuid hook = cancellation->onCancel([operation](SyncCancellationReason) { operation->cancel(); });
    const auto unhook = qScopeGuard([&] { cancellation->removeCancelHook(hook); });

    // Connecting and reading the account run as one job on the worker: the account status is how connecting to
    // the service ends, and the user record is read only while the probe's epoch still holds.
    struct Probe {
        CloudDatabaseConnection::Status status = CloudDatabaseConnection::Status::couldNotDetermine;
        QString userRecordName;
        std::exception_ptr readError;
    };
    // A raw pointer suffices because the shared runtime held by this coroutine outlives the job,
    // as perform requires.
    NativeCipherRuntime* const worker = runtime.get();
    QCoro::Task<Probe> probing =
        runtime->perform<Probe>([worker, operation, epoch](CloudDatabaseConnection& connection) {
            // A changed service file drops the old connection, so open connects to whatever the
            // file names now.
            if (worker->takeServiceChange())
                connection.close();
            Probe probe;
            probe.status = connection.open(worker->service(), operation.get());
            if (probe.status != CloudDatabaseConnection::Status::available)
                return probe;
            try {
                worker->checkProbe(epoch);
                // A server with another schema version, or set up for another environment, is never written to. One
                // statement once the role has its user record; the first probe of a role makes it.
                static const QByteArray identity = identityQuery();
                const CloudDatabaseRows server = connection.run(identity.constData(), {}, operation.get());
                // A row count other than one, a schema other than serverSchemaVersion (3), or an
                // environment column unequal to the runtime's environment is unavailable, which
                // never pauses the epoch.
                if (server.count() != 1 || server.integer(0, 1) != serverSchemaVersion ||
                    identityText(server, 3) != worker->environment())
                    throw CloudKitCipherError::unavailable();
                // The identity is the role and the installation joined by a zero character;
                // noteIdentity treats a change from the previous connection's identity as an
                // account change.
                worker->noteIdentity((identityText(server, 0) + QChar(u'\0') + identityText(server, 2)).toUtf8());
                // A non-empty record name from the first query ends the probe. Otherwise the
                // role's row is inserted, with a concurrent insert absorbed by ON CONFLICT, and
                // then read again.
                if (!server.isNull(0, 4) && !server.bytes(0, 4).isEmpty()) {
                    probe.userRecordName = identityText(server, 4);
                    return probe;
                }
                connection.run("INSERT INTO hortel_cloud.users DEFAULT VALUES ON CONFLICT (owner) DO NOTHING", {},
                               operation.get());
                static const QByteArray user = userRecordQuery();
                const CloudDatabaseRows created = connection.run(user.constData(), {}, operation.get());
                if (created.count() != 1 || created.bytes(0, 0).isEmpty())
                    throw CloudKitCipherError::accountUnavailable();
                probe.userRecordName = identityText(created, 0);
            } catch (...) {
                // Read errors are carried back rather than thrown, so the caller's thread judges
                // the status and the error together.
                probe.readError = std::current_exception();
            }
            return probe;
        });
    const Probe probe = co_await std::move(probing);
    cancellation->check();
    // A service entry that would let the password go to an unverified server is the configuration's fault; a
    // server out of reach is a failed request, no answer about the account: the epoch stays as it is.
    if (probe.status == CloudDatabaseConnection::Status::insecure ||
        probe.status == CloudDatabaseConnection::Status::unreachable)
        throw CloudKitCipherError::unavailable();
    // Any remaining status is an answer about the account, so it is first checked against the
    // probe's epoch; temporarilyUnavailable also pauses the runtime.
    if (probe.status != CloudDatabaseConnection::Status::available) {
        runtime->checkProbe(epoch);
        if (probe.status == CloudDatabaseConnection::Status::temporarilyUnavailable)
            runtime->pause();
        throw CloudKitCipherError::accountUnavailable();
    }
    if (probe.readError) {
        // Only a read error that classifies as accountUnavailable, such as notAuthenticated,
        // pauses the runtime; other errors leave the epoch untouched.
        const CloudKitCipherError error = classify(probe.readError);
        if (error == CloudKitCipherError::accountUnavailable())
            runtime->pause();
        throw error;
    }
    runtime->checkProbe(epoch);
    const QString userRecordName = probe.userRecordName;

    const QByteArray binding = accountBinding(configuration_, userRecordName);
    // If bind throws, the runtime cancels every registered operation before the error reaches the
    // caller.
    runtime->bind(binding, epoch);
    co_return binding;
}

QCoro::Task<> NativeCloudKitCipherClient::gate(QByteArray binding, SyncCancellationPtr cancellation) {
    QCoro::Task<QByteArray> probing = account(cancellation);
    const QByteArray current = co_await std::move(probing);
    // Each gate runs a full account probe. A binding different from the caller's means the account
    // changed underneath it.
    if (current != binding)
        throw CloudKitCipherError::accountChanged();
}

CloudKitCipherError NativeCloudKitCipherClient::classify(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudKitCipherError& cipherError) {
        return cipherError;
    } catch (const CloudDatabaseError& databaseError) {
        switch (databaseError.code()) {
        case CloudDatabaseError::Code::partialFailure:
            // The partial failure is walked as a one-element batch, so its nested item codes
            // decide the result.
            return classifyBatch({error});
        case CloudDatabaseError::Code::notAuthenticated:
        case CloudDatabaseError::Code::accountTemporarilyUnavailable:
            return CloudKitCipherError::accountUnavailable();
        case CloudDatabaseError::Code::unknownItem:
            return CloudKitCipherError::recordMissing();
        case CloudDatabaseError::Code::serverRecordChanged:
            return CloudKitCipherError::recordExists();
        case CloudDatabaseError::Code::operationCancelled:
            return CloudKitCipherError::cancelled();
        case CloudDatabaseError::Code::changeTokenExpired:
            return CloudKitCipherError::tokenExpired();
        case CloudDatabaseError::Code::zoneNotFound:
            return CloudKitCipherError::zoneMissing();
        default:
            return CloudKitCipherError::unavailable();
        }
    } catch (...) {
        return CloudKitCipherError::unavailable();
    }
}

// The checks below run in a fixed order, but at most one can hold, since decidedBy rejects any
// second foreign code. Overflow, no codes, a mix of deciding codes, or only batchRequestFailed all
// end as partialFailure.
CloudKitCipherError NativeCloudKitCipherClient::classifyBatch(const QList<std::exception_ptr>& errors) {
    BatchWalk walk;
    for (const std::exception_ptr& error : errors)
        walk.walk(error, 0);
    if (walk.overflow || walk.codes.isEmpty())
        return CloudKitCipherError::partialFailure();
    if (walk.decidedBy(CloudDatabaseError::Code::serverRecordChanged))
        return CloudKitCipherError::recordExists();
    if (walk.decidedBy(CloudDatabaseError::Code::unknownItem))
        return CloudKitCipherError::recordMissing();
    if (walk.decidedBy(CloudDatabaseError::Code::zoneNotFound))
        return CloudKitCipherError::zoneMissing();
    if (walk.decidedBy(CloudDatabaseError::Code::changeTokenExpired))
        return CloudKitCipherError::tokenExpired();
    return CloudKitCipherError::partialFailure();
}

CloudKitCipherMetadata NativeCloudKitCipherClient::metadata(const CloudDatabaseRecord& record,
                                                            const QString& zoneName) {
    const auto invalid = [] { return CloudKitCipherError::invalidRecord(); };
    const QJsonObject& fields = record.fields;
    // Every kind must match the type and zone, have schema exactly 1, string kind, fileName and
    // digest fields, and a digest-shaped vaultID.
    if (record.recordType != QStringLiteral("VaultCipherFile") || record.zoneName != zoneName)
        throw invalid();
    const QJsonValue schema = fields.value(QStringLiteral("schema"));
    if (!schema.isDouble() || schema.toDouble() != 1.0)
        throw invalid();
    const QJsonValue kind = fields.value(QStringLiteral("kind"));
    const QJsonValue vaultID = fields.value(QStringLiteral("vaultID"));
    if (!kind.isString() || !vaultID.isString() || !SyncCoding::isDigest(vaultID.toString()))
        throw invalid();
    const QJsonValue fileName = fields.value(QStringLiteral("fileName"));
    const QJsonValue digest = fields.value(QStringLiteral("digest"));
    if (!fileName.isString() || !digest.isString())
        throw invalid();
    const QString kindText = kind.toString();
    if (kindText == QStringLiteral("binding")) {
        // For a binding, the field names plus cipher (when an asset is attached) must equal the
        // five expected names, so a binding never carries an asset or extra field. Its name is
        // fixed, and its fileName follows from its digest: digest d requires bootstrap-d.json.
        const QStringList names = fields.keys();
        QSet<QString> keys(names.cbegin(), names.cend());
        if (record.hasAsset)
            keys.insert(QStringLiteral("cipher"));
        const QSet<QString> expected{QStringLiteral("schema"), QStringLiteral("kind"), QStringLiteral("vaultID"),
                                     QStringLiteral("fileName"), QStringLiteral("digest")};
        if (record.recordName != QStringLiteral("vault-binding-v1") || !SyncCoding::isDigest(digest.toString()) ||
            fileName.toString() != QStringLiteral("bootstrap-") + digest.toString() + QStringLiteral(".json") ||
            keys != expected || record.otherFields)
            throw invalid();
    } else if (kindText != QStringLiteral("bootstrap") && kindText != QStringLiteral("commit")) {
        throw invalid();
    }
    // schema is returned as 1, the only value accepted above.
    return CloudKitCipherMetadata{record.recordName, 1, kindText, vaultID.toString(), fileName.toString(),
                                  digest.toString()};
}

} // namespace hortel
