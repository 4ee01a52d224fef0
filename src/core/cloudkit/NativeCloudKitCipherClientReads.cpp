#include "cloudkit/CloudChangeToken.h"
#include "cloudkit/CloudDatabaseError.h"
#include "cloudkit/CloudDatabaseTransaction.h"
#include "cloudkit/NativeCloudKitCipherClient.h"
#include "foundation/Json.h"
#include "sync-model/SyncCommitCodec.h"

namespace hortel {
namespace {

const char* const readSnapshot = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
const QString recordType = QStringLiteral("VaultCipherFile");

QJsonObject fieldsOf(const QByteArray& text) {
    try {
        return json::parseObject(text);
    } catch (const json::DecodeError&) {
        throw CloudKitCipherError::invalidRecord();
    }
}

// The zone's incarnation, change sequence and compaction floor; zoneNotFound when the role has no such zone.
struct ZoneState {
    QUuid incarnation;
    qint64 sequence = 0;
    qint64 floor = 0;
};

ZoneState zoneState(CloudDatabaseConnection& connection, CloudDatabaseOperation& operation, const QString& zone) {
    const CloudDatabaseRows rows =
        connection.run("SELECT incarnation::text, change_sequence, compaction_floor FROM hortel_cloud.zones "
                       "WHERE owner = current_user AND zone_name = $1",
                       {zone.toUtf8()}, &operation);
    if (rows.count() != 1)
        throw CloudDatabaseError(CloudDatabaseError::Code::zoneNotFound);
    return ZoneState{QUuid::fromString(rows.text(0, 0)), rows.integer(0, 1), rows.integer(0, 2)};
}

} // namespace

QCoro::Task<CloudKitCipherPage> NativeCloudKitCipherClient::changes(std::optional<QByteArray> after, qint64 limit,
                                                                    QByteArray binding,
                                                                    SyncCancellationPtr cancellation) {
    QCoro::Task<> gating = gate(binding, cancellation);
    co_await std::move(gating);
    if (limit < 1 || limit > maximumPageLimit)
        throw CloudKitCipherError::bounds();
    std::optional<CloudChangeToken> token;
    if (after) {
        if (after->size() > maximumTokenBytes)
            throw CloudKitCipherError::bounds();
        token = CloudChangeToken::unarchive(*after);
        if (!token)
            throw CloudKitCipherError::invalidRecord();
    }
    const QString zone = runtime()->zoneName();
    Body<CloudKitCipherPage> body = [zone, token, limit](CloudDatabaseConnection& connection,
                                                         CloudDatabaseOperation& operation,
                                                         const Finish<CloudKitCipherPage>& finish) {
        CloudKitCipherPage page;
        inCloudDatabaseTransaction(connection, operation, readSnapshot, [&] {
            const ZoneState state = zoneState(connection, operation, zone);
            if (token && (token->incarnation != state.incarnation || token->sequence < state.floor ||
                          token->sequence > state.sequence))
                throw CloudDatabaseError(CloudDatabaseError::Code::changeTokenExpired);
            const qint64 from = token ? token->sequence : 0;
            // One more than the page holds tells whether more follows.
            const CloudDatabaseRows rows = connection.run(
                "SELECT deleted, record_name, record_type, fields, has_asset, change_sequence FROM ("
                " SELECT false AS deleted, record_name, record_type, fields::text AS fields,"
                "  cipher IS NOT NULL AS has_asset, change_sequence FROM hortel_cloud.records"
                "  WHERE owner = current_user AND zone_name = $1 AND change_sequence > $2"
                " UNION ALL"
                " SELECT true, record_name, record_type, NULL, false, change_sequence FROM hortel_cloud.deletions"
                "  WHERE owner = current_user AND zone_name = $1 AND change_sequence > $2"
                ") AS feed ORDER BY change_sequence LIMIT $3",
                {zone.toUtf8(), QByteArray::number(from), QByteArray::number(limit + 1)}, &operation);
            const int delivered = int(qMin<qint64>(rows.count(), limit));
            qint64 last = state.sequence;
            for (int row = 0; row < delivered; ++row) {
                if (rows.text(row, 0) == QStringLiteral("t")) {
                    if (rows.text(row, 2) != recordType)
                        throw CloudKitCipherError::bounds();
                    page.deletedRecordIDs.append(rows.text(row, 1));
                } else {
                    const CloudDatabaseRecord record{zone, rows.text(row, 1), rows.text(row, 2),
                                                     fieldsOf(rows.bytes(row, 3)), rows.text(row, 4) == "t"};
                    page.records.append(metadata(record, zone));
                }
                last = rows.integer(row, 5);
            }
            page.more = rows.count() > limit;
            page.token = CloudChangeToken{state.incarnation, page.more ? last : state.sequence}.archive();
        });
        finish(std::move(page));
    };
    QCoro::Task<CloudKitCipherPage> pulling = execute<CloudKitCipherPage>(binding, cancellation, std::move(body));
    co_return co_await std::move(pulling);
}

template <typename R>
QCoro::Task<R> NativeCloudKitCipherClient::readRecord(
    QString name, QByteArray binding, SyncCancellationPtr cancellation,
    std::function<R(const CloudDatabaseRecord&, const QByteArray& asset)> transform) {
    QCoro::Task<> gating = gate(binding, cancellation);
    co_await std::move(gating);
    const QString zone = runtime()->zoneName();
    Body<R> body = [zone, name, transform](CloudDatabaseConnection& connection, CloudDatabaseOperation& operation,
                                           const Finish<R>& finish) {
        CloudDatabaseRecord record;
        QByteArray asset;
        inCloudDatabaseTransaction(connection, operation, readSnapshot, [&] {
            zoneState(connection, operation, zone);
            // The asset comes only when it is within a sync file's bounds: an oversized one is never
            // transferred, and reads as bounds below.
            const CloudDatabaseRows rows = connection.run(
                "SELECT record_type, fields::text, cipher IS NOT NULL, coalesce(octet_length(cipher), 0)::int8, "
                "CASE WHEN octet_length(cipher) BETWEEN 1 AND $3 THEN cipher END "
                "FROM hortel_cloud.records WHERE owner = current_user AND zone_name = $1 AND record_name = $2",
                {zone.toUtf8(), name.toUtf8(), QByteArray::number(SyncCommitCodec::maximumBytes)}, &operation, true);
            if (rows.count() != 1)
                throw CloudDatabaseError(CloudDatabaseError::Code::unknownItem);
            record = CloudDatabaseRecord{zone, name, rows.text(0, 0), fieldsOf(rows.bytes(0, 1)),
                                         rows.bytes(0, 2) == QByteArray(1, '\1')};
            if (record.hasAsset) {
                const qint64 size = rows.integer(0, 3);
                if (size < 1 || size > SyncCommitCodec::maximumBytes)
                    throw CloudKitCipherError::bounds();
                asset = rows.bytes(0, 4);
            }
        });
        finish(transform(record, asset));
    };
    QCoro::Task<R> reading = execute<R>(binding, cancellation, std::move(body));
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<CloudKitCipherMetadata>>
NativeCloudKitCipherClient::bindingRecord(QByteArray binding, SyncCancellationPtr cancellation) {
    const QString zone = runtime()->zoneName();
    try {
        QCoro::Task<std::optional<CloudKitCipherMetadata>> reading = readRecord<std::optional<CloudKitCipherMetadata>>(
            cloudKitBindingRecordName, binding, cancellation,
            [zone](const CloudDatabaseRecord& record, const QByteArray&) -> std::optional<CloudKitCipherMetadata> {
                CloudKitCipherMetadata parsed = metadata(record, zone);
                if (parsed.kind != QStringLiteral("binding"))
                    throw CloudKitCipherError::invalidRecord();
                return parsed;
            });
        co_return co_await std::move(reading);
    } catch (const CloudKitCipherError& error) {
        if (error != CloudKitCipherError::zoneMissing() && error != CloudKitCipherError::recordMissing())
            throw;
    }
    co_return std::nullopt;
}

QCoro::Task<CloudKitCipherRecord> NativeCloudKitCipherClient::fetch(QString recordID, QByteArray binding,
                                                                    SyncCancellationPtr cancellation) {
    const QString zone = runtime()->zoneName();
    QCoro::Task<CloudKitCipherRecord> reading = readRecord<CloudKitCipherRecord>(
        recordID, binding, cancellation, [zone](const CloudDatabaseRecord& record, const QByteArray& asset) {
            CloudKitCipherMetadata parsed = metadata(record, zone);
            if (parsed.kind == QStringLiteral("binding") || !record.hasAsset ||
                record.fields.contains(QStringLiteral("cipher")))
                throw CloudKitCipherError::invalidRecord();
            return CloudKitCipherRecord{std::move(parsed), asset};
        });
    co_return co_await std::move(reading);
}

} // namespace hortel
