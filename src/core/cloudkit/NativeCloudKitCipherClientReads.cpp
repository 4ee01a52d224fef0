#include "cloudkit/CloudChangeToken.h"
#include "cloudkit/CloudDatabaseError.h"
#include "cloudkit/CloudRecordColumns.h"
#include "cloudkit/NativeCloudKitCipherClient.h"
#include "sync-model/SyncCommitCodec.h"

namespace hortel {
namespace {

const QString recordType = QStringLiteral("VaultCipherFile");

// The zone's incarnation, its change sequence (the highest among its records and deletions) and its
// compaction floor.
struct ZoneState {
    QUuid incarnation;
    qint64 sequence = 0;
    qint64 floor = 0;
};

// Every read is one statement that starts with the zone's state, in the first three columns of each row it
// answers with, so that the state and what is read agree: no row when the role has no such zone.
QByteArray zoneStateColumns() {
    return "WITH zone AS (SELECT " + cloudBoundedText("z.incarnation::text") +
           " AS incarnation, greatest("
           " (SELECT max(r.change_sequence) FROM hortel_cloud.records r"
           "  WHERE r.owner = z.owner AND r.zone_name = z.zone_name),"
           " (SELECT max(d.change_sequence) FROM hortel_cloud.deletions d"
           "  WHERE d.owner = z.owner AND d.zone_name = z.zone_name), 0) AS sequence, z.compaction_floor AS floor "
           "FROM hortel_cloud.zones z WHERE z.owner = current_user AND z.zone_name = $1)";
}
constexpr int zoneStateColumnCount = 3;

// zoneNotFound without rows, invalidRecord for values that do not parse.
ZoneState zoneStateOf(const CloudDatabaseRows& rows) {
    if (rows.count() < 1)
        throw CloudDatabaseError(CloudDatabaseError::Code::zoneNotFound);
    const QString incarnationText = rows.text(0, 0);
    const QUuid incarnation = QUuid::fromString(incarnationText);
    const std::optional<qint64> sequence = rows.integer(0, 1);
    const std::optional<qint64> floor = rows.integer(0, 2);
    if (incarnation.isNull() || incarnation.toString(QUuid::WithoutBraces) != incarnationText || !sequence || !floor ||
        *sequence < 0 || *floor < 0)
        throw CloudKitCipherError::invalidRecord();
    return ZoneState{incarnation, *sequence, *floor};
}

// One page of the feed after the zone's state: what changed after a sequence, in order, one row more than the
// page holds (so that the page knows whether more follows); of records only the named fields, bounded. An empty
// feed is one row whose feed columns are NULL.
QByteArray feedQuery() {
    return zoneStateColumns() + ", feed AS (SELECT deleted, record_name, record_type, has_asset, change_sequence, " +
           cloudFieldColumns("fields") +
           " FROM ("
           " SELECT false AS deleted, " +
           cloudBoundedText("record_name") + " AS record_name, " + cloudBoundedText("record_type") +
           " AS record_type, cipher IS NOT NULL AS has_asset, change_sequence, fields"
           " FROM hortel_cloud.records WHERE owner = current_user AND zone_name = $1 AND change_sequence > $2"
           " UNION ALL"
           " SELECT true, " +
           cloudBoundedText("record_name") + ", " + cloudBoundedText("record_type") +
           ", false, change_sequence, NULL::jsonb"
           " FROM hortel_cloud.deletions WHERE owner = current_user AND zone_name = $1 AND change_sequence > $2"
           ") AS changes ORDER BY change_sequence LIMIT $3) "
           "SELECT zone.*, feed.* FROM zone LEFT JOIN feed ON true ORDER BY feed.change_sequence";
}

// One record by name after the zone's state: its type, whether it has an asset, the asset's size, the asset
// itself only when it is within a sync file's bounds (an oversized one is never transferred, and reads as
// bounds), and its fields. No such record is one row whose record columns are NULL.
QByteArray recordQuery() {
    return zoneStateColumns() + ", record AS (SELECT " + cloudBoundedText("record_type") +
           " AS record_type, cipher IS NOT NULL AS has_asset, coalesce(octet_length(cipher), 0)::int8 AS size, "
           "CASE WHEN octet_length(cipher) BETWEEN 1 AND $3 THEN cipher END AS cipher, " +
           cloudFieldColumns("fields") +
           " FROM hortel_cloud.records WHERE owner = current_user AND zone_name = $1 AND record_name = $2) "
           "SELECT zone.*, record.* FROM zone LEFT JOIN record ON true";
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
        static const QByteArray feed = feedQuery();
        CloudKitCipherPage page;
        const CloudDatabaseRows rows = connection.run(
            feed.constData(),
            {zone.toUtf8(), QByteArray::number(token ? token->sequence : 0), QByteArray::number(limit + 1)},
            &operation);
        const ZoneState state = zoneStateOf(rows);
        if (token && (token->incarnation != state.incarnation || !token->survives(state.floor) ||
                      token->sequence > state.sequence))
            throw CloudDatabaseError(CloudDatabaseError::Code::changeTokenExpired);
        const qint64 from = token ? token->sequence : 0;
        // A pull from the beginning reads what compaction left: its tokens hold until the floor moves on.
        const qint64 floor = token ? token->floor : state.floor;
        constexpr int first = zoneStateColumnCount;
        const int changed = rows.count() == 1 && rows.isNull(0, first) ? 0 : rows.count();
        const int delivered = int(qMin<qint64>(changed, limit));
        qint64 last = from;
        for (int row = 0; row < delivered; ++row) {
            const std::optional<bool> deleted = rows.boolean(row, first);
            const std::optional<bool> hasAsset = rows.boolean(row, first + 3);
            const std::optional<qint64> sequence = rows.integer(row, first + 4);
            // Every change moves the feed on within the zone's sequence: the next page starts after it.
            if (!deleted || !hasAsset || !sequence || *sequence <= last || *sequence > state.sequence)
                throw CloudKitCipherError::invalidRecord();
            last = *sequence;
            const QString name = cloudBoundedTextAt(rows, row, first + 1);
            const QString type = cloudBoundedTextAt(rows, row, first + 2);
            if (*deleted) {
                if (type != recordType)
                    throw CloudKitCipherError::bounds();
                page.deletedRecordIDs.append(name);
            } else {
                CloudDatabaseRecord record{zone, name, type, {}, *hasAsset};
                readCloudFieldColumns(rows, row, first + 5, record);
                page.records.append(metadata(record, zone));
            }
        }
        page.more = changed > limit;
        page.token = CloudChangeToken{state.incarnation, page.more ? last : state.sequence, floor}.archive();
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
    // The server would read the name only up to a zero byte, and answer for another record.
    if (name.contains(QChar(u'\0')))
        throw CloudKitCipherError::invalidRecord();
    Body<R> body = [zone, name, transform](CloudDatabaseConnection& connection, CloudDatabaseOperation& operation,
                                           const Finish<R>& finish) {
        static const QByteArray read = recordQuery();
        const CloudDatabaseRows rows = connection.run(
            read.constData(), {zone.toUtf8(), name.toUtf8(), QByteArray::number(SyncCommitCodec::maximumBytes)},
            &operation, true);
        zoneStateOf(rows);
        constexpr int first = zoneStateColumnCount;
        if (rows.count() != 1)
            throw CloudKitCipherError::invalidRecord();
        if (rows.isNull(0, first + 1))
            throw CloudDatabaseError(CloudDatabaseError::Code::unknownItem);
        const std::optional<bool> hasAsset = rows.boolean(0, first + 1);
        const std::optional<qint64> size = rows.integer(0, first + 2);
        if (!hasAsset || !size)
            throw CloudKitCipherError::invalidRecord();
        CloudDatabaseRecord record{zone, name, cloudBoundedTextAt(rows, 0, first), {}, *hasAsset};
        readCloudFieldColumns(rows, 0, first + 4, record);
        QByteArray asset;
        if (record.hasAsset) {
            if (*size < 1 || *size > SyncCommitCodec::maximumBytes)
                throw CloudKitCipherError::bounds();
            asset = rows.bytes(0, first + 3);
            if (asset.size() != *size)
                throw CloudKitCipherError::invalidRecord();
        }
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
