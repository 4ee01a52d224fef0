/*
 * Publishes a batch of cipher files as new records in one server transaction, after making sure
 * the zone exists and is atomic. publish checks bounds and runs requireAtomicZone, which gates,
 * probes, and optionally creates the zone and probes again. It then gates again and builds the
 * records, with any binding record first. It hands execute a body that reads every asset and
 * inserts each record without overwriting. Any failure inside the body is reshaped into per-record
 * item errors, so classifyBatch reports on the batch as a whole.
 */
#include "cloudkit/CloudDatabaseError.h"
#include "cloudkit/CloudDatabaseTransaction.h"
#include "cloudkit/NativeCloudKitCipherClient.h"
#include "files/UniqueFd.h"
#include "foundation/Json.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hortel {
namespace {

// fields is compact JSON text sent as jsonb. assetPath is read on the worker, inside the
// operation.
struct RecordToSave {
    QString name;
    QByteArray fields;
    QString assetPath; // empty for the binding record
};

// The asset file's bytes: a regular file, not a link, within a sync file's bounds.
QByteArray readAsset(const QString& path) {
    // O_NOFOLLOW refuses a symbolic link as the last path component. The type and size checks run
    // on the opened descriptor, so the checked file is the one read.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        throw CloudKitCipherError::unavailable();
    struct stat status {};
    // Empty files and files above SyncCommitCodec::maximumBytes are bounds errors; a file that
    // cannot be opened or read is unavailable.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 1 ||
        status.st_size > SyncCommitCodec::maximumBytes)
        throw CloudKitCipherError::bounds();
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype offset = 0;
    // Reads until the buffer is full, retrying on EINTR. A file that shrinks after fstat ends the
    // loop early and fails the offset check below; bytes added after fstat are not read.
    while (offset < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + offset, size_t(bytes.size() - offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw CloudKitCipherError::unavailable();
        if (got == 0)
            break;
        offset += got;
    }
    if (offset != bytes.size())
        throw CloudKitCipherError::unavailable();
    return bytes;
}

// The server would read a name only up to a zero character, and store the record under another one.
bool hasZeroCharacter(const CloudKitCipherMetadata& metadata) {
    const QChar zero(u'\0');
    return metadata.recordID.contains(zero) || metadata.kind.contains(zero) || metadata.fileName.contains(zero) ||
           metadata.digest.contains(zero);
}

QByteArray fieldsOf(const CloudKitCipherMetadata& metadata, bool binding) {
    // The binding record always gets schema 1 and kind binding, whatever the bootstrap metadata
    // holds, since metadata accepts nothing else for a binding; other records keep their own
    // schema and kind.
    QJsonObject fields{{QStringLiteral("schema"), binding ? 1 : metadata.schema},
                       {QStringLiteral("kind"), binding ? QStringLiteral("binding") : metadata.kind},
                       {QStringLiteral("vaultID"), metadata.vaultID},
                       {QStringLiteral("fileName"), metadata.fileName},
                       {QStringLiteral("digest"), metadata.digest}};
    return json::compact(fields);
}

} // namespace

QCoro::Task<bool> NativeCloudKitCipherClient::probeZone(QByteArray binding, SyncCancellationPtr cancellation) {
    const QString zone = runtime()->zoneName();
    Body<bool> body = [zone](CloudDatabaseConnection& connection, CloudDatabaseOperation& operation,
                             const Finish<bool>& finish) {
        const CloudDatabaseRows rows =
            connection.run("SELECT atomic FROM hortel_cloud.zones WHERE owner = current_user AND zone_name = $1",
                           {zone.toUtf8()}, &operation);
        // No row for this owner and zone becomes zoneNotFound, which classify turns into
        // zoneMissing for requireAtomicZone to catch. A null atomic column is an invalid record.
        if (rows.count() != 1)
            throw CloudDatabaseError(CloudDatabaseError::Code::zoneNotFound);
        const std::optional<bool> atomic = rows.boolean(0, 0);
        if (!atomic)
            throw CloudKitCipherError::invalidRecord();
        finish(*atomic);
    };
    QCoro::Task<bool> probing = execute<bool>(binding, cancellation, std::move(body));
    co_return co_await std::move(probing);
}

QCoro::Task<> NativeCloudKitCipherClient::createZone(QByteArray binding, SyncCancellationPtr cancellation) {
    const QString zone = runtime()->zoneName();
    Body<bool> body = [zone](CloudDatabaseConnection& connection, CloudDatabaseOperation& operation,
                             const Finish<bool>& finish) {
        // ON CONFLICT DO NOTHING lets a zone made concurrently count as created; the probe that
        // follows decides whether it is atomic.
        connection.run("INSERT INTO hortel_cloud.zones (zone_name) VALUES ($1) ON CONFLICT DO NOTHING", {zone.toUtf8()},
                       &operation);
        finish(true);
    };
    QCoro::Task<bool> creating = execute<bool>(binding, cancellation, std::move(body));
    co_await std::move(creating);
}

QCoro::Task<> NativeCloudKitCipherClient::requireAtomicZone(bool allowCreate, QByteArray binding,
                                                            SyncCancellationPtr cancellation) {
    // The account is confirmed before the zone is looked at. Only zoneMissing is caught, the zone
    // is created only when allowCreate is set, and a zoneMissing from the second probe is thrown
    // as is.
    QCoro::Task<> gating = gate(binding, cancellation);
    co_await std::move(gating);
    bool atomic = false;
    bool missing = false;
    try {
        QCoro::Task<bool> probing = probeZone(binding, cancellation);
        atomic = co_await std::move(probing);
    } catch (const CloudKitCipherError& error) {
        if (error != CloudKitCipherError::zoneMissing())
            throw;
        missing = true;
    }
    if (missing) {
        if (!allowCreate)
            throw CloudKitCipherError::zoneMissing();
        QCoro::Task<> creating = createZone(binding, cancellation);
        co_await std::move(creating);
        QCoro::Task<bool> probing = probeZone(binding, cancellation);
        atomic = co_await std::move(probing);
    }
    // A zone that exists but is not atomic is refused, since the batch below depends on being all
    // or nothing.
    if (!atomic)
        throw CloudKitCipherError::nonAtomicZone();
}

QCoro::Task<> NativeCloudKitCipherClient::publish(QList<CloudKitCipherUpload> uploads, QString vaultID,
                                                  bool includeBinding, QByteArray binding,
                                                  SyncCancellationPtr cancellation) {
    // At most 32 uploads; with the binding record, a batch holds at most 33 records.
    if (!SyncCoding::isDigest(vaultID) || uploads.isEmpty() || uploads.size() > maximumUploads)
        throw CloudKitCipherError::bounds();
    // allowCreate follows includeBinding, so only a publish that writes the binding record may
    // create the zone.
    QCoro::Task<> zoneReady = requireAtomicZone(includeBinding, binding, cancellation);
    co_await std::move(zoneReady);
    // The account is probed again after the zone steps, so the batch is built against a freshly
    // confirmed binding.
    QCoro::Task<> gating = gate(binding, cancellation);
    co_await std::move(gating);
    const QString zone = runtime()->zoneName();

    QList<RecordToSave> records;
    if (includeBinding) {
        // A binding batch needs a bootstrap and at least one commit. The binding record copies the
        // first bootstrap's fileName and digest under publish's vaultID and goes first in the
        // batch.
        const auto bootstrap = std::find_if(uploads.cbegin(), uploads.cend(), [](const CloudKitCipherUpload& upload) {
            return upload.metadata.kind == QStringLiteral("bootstrap");
        });
        const bool hasCommit = std::any_of(uploads.cbegin(), uploads.cend(), [](const CloudKitCipherUpload& upload) {
            return upload.metadata.kind == QStringLiteral("commit");
        });
        if (bootstrap == uploads.cend() || !hasCommit)
            throw CloudKitCipherError::invalidRecord();
        CloudKitCipherMetadata bindingMetadata = bootstrap->metadata;
        bindingMetadata.vaultID = vaultID;
        records.append(RecordToSave{cloudKitBindingRecordName, fieldsOf(bindingMetadata, true), {}});
    }
    for (const CloudKitCipherUpload& upload : std::as_const(uploads)) {
        // Each upload must name publish's vault, carry an asset file, and hold no zero character
        // in its texts.
        if (upload.metadata.vaultID != vaultID || !upload.asset || hasZeroCharacter(upload.metadata))
            throw CloudKitCipherError::invalidRecord();
        records.append(RecordToSave{upload.metadata.recordID, fieldsOf(upload.metadata, false), upload.asset->path()});
    }

    // The uploads stay captured, and so their files stay on disk, until the operation has completed.
    Body<bool> body = [zone, records, uploads](CloudDatabaseConnection& connection, CloudDatabaseOperation& operation,
                                               const Finish<bool>& finish) {
        CloudDatabaseError::ItemErrors itemErrors;
        QSet<QString> saved;
        try {
            QList<QByteArray> assets;
            // All assets are read before BEGIN, and the binding record stores an empty array. A
            // bounds error from readAsset is no database error, so BatchWalk sets overflow and the
            // batch reports partialFailure.
            for (const RecordToSave& record : records)
                assets.append(record.assetPath.isEmpty() ? QByteArray() : readAsset(record.assetPath));
            inCloudDatabaseTransaction(connection, operation, "BEGIN", [&] {
                bool refused = false;
                for (qsizetype index = 0; index < records.size(); ++index) {
                    const RecordToSave& record = records[index];
                    // An existing record is never overwritten: the name is taken, and the batch refused.
                    const CloudDatabaseRows inserted = connection.run(
                        "INSERT INTO hortel_cloud.records (zone_name, record_name, record_type, fields, cipher) "
                        "VALUES ($1, $2, 'VaultCipherFile', $3::jsonb, $4) ON CONFLICT DO NOTHING "
                        "RETURNING record_name",
                        {zone.toUtf8(), record.name.toUtf8(), record.fields, assets[index]}, &operation, false,
                        {false, false, false, true});
                    if (inserted.count() == 1) {
                        saved.insert(record.name);
                    } else {
                        refused = true;
                        itemErrors.append({record.name, std::make_exception_ptr(CloudDatabaseError(
                                                            CloudDatabaseError::Code::serverRecordChanged))});
                    }
                }
                // Every record is tried before the throw, so each taken name gets its own
                // serverRecordChanged item error.
                if (refused)
                    throw CloudDatabaseError(CloudDatabaseError::Code::batchRequestFailed);
            });
        } catch (...) {
            // An atomic batch fails as a whole: every record that was not refused itself is refused with it.
            QList<std::exception_ptr> errors;
            // No item errors means the failure came from reading an asset or from the transaction,
            // and it is classified alone. Example: records A, B and C with B taken give B
            // serverRecordChanged and A, C batchRequestFailed, which classifyBatch reports as
            // recordExists.
            if (itemErrors.isEmpty()) {
                errors.append(std::current_exception());
            } else {
                for (const RecordToSave& record : records) {
                    if (std::none_of(itemErrors.cbegin(), itemErrors.cend(),
                                     [&](const auto& item) { return item.first == record.name; }))
                        itemErrors.append({record.name, std::make_exception_ptr(CloudDatabaseError(
                                                            CloudDatabaseError::Code::batchRequestFailed))});
                }
                errors.append(std::make_exception_ptr(CloudDatabaseError::partialFailure(itemErrors)));
            }
            finish(std::make_exception_ptr(classifyBatch(errors)));
            return;
        }
        // After the transaction, success is reported only when the saved names equal the batch's
        // names.
        QSet<QString> expected;
        for (const RecordToSave& record : records)
            expected.insert(record.name);
        if (saved == expected)
            finish(true);
        else
            finish(std::make_exception_ptr(CloudKitCipherError::partialFailure()));
    };
    QCoro::Task<bool> saving = execute<bool>(binding, cancellation, std::move(body));
    co_await std::move(saving);
}

} // namespace hortel
