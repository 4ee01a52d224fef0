#include "HistoryState.h"

#include "cloudkit/CloudKitSyncTransport.h"
#include "cloudkit/NativeCloudKitCipherClient.h"
#include "foundation/Base64.h"
#include "model/VaultCrypto.h"
#include "store/VaultStore.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"

// A throwaway server of the bench's own, as the tests use it.
#include "../tests/support/CloudTestSupport.h"
#include "../tests/support/TaskOutcome.h"
#include "../tests/support/ThrowawayPostgres.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using namespace hortel;

template <typename T> T awaitTask(QCoro::Task<T> task) {
    const auto outcome = observe(std::move(task));
    while (!outcome->done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// One batch of ten 64 KiB files published by one client and pulled, files and all, by a second client of the
// same account, on a local server. Every iteration publishes into a zone of its own.
void BM_CloudPublishPull(benchmark::State& state) {
    QString missing;
    ThrowawayPostgres* server = ThrowawayPostgres::shared(&missing);
    if (!server) {
        state.SkipWithError(missing.toStdString().c_str());
        return;
    }
    static int accounts = 0;
    const QString service = server->addAccount(QStringLiteral("bench_%1").arg(++accounts));
    QTemporaryDir assets;
    const QString vault = QString(64, QLatin1Char('b'));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const VaultCloudKitConfiguration configuration =
            cloudTestConfiguration(service, QStringLiteral("BenchZone%1").arg(++round));
        NativeCloudKitCipherClient publisher(configuration, cloudTestEntitlements(configuration));
        NativeCloudKitCipherClient puller(configuration, cloudTestEntitlements(configuration));
        QList<CloudKitCipherUpload> batch;
        for (int index = 0; index < 10; ++index) {
            QByteArray bytes(64 * 1024, char('a' + index));
            bytes.append(QByteArray::number(round));
            batch.append(cloudTestUpload(vault, bytes, index == 0, assets.path()));
        }
        state.ResumeTiming();

        const QByteArray binding = awaitTask(publisher.account(SyncCancellation::make()));
        awaitTask(publisher.publish(batch, vault, true, binding, SyncCancellation::make()));
        const QByteArray pullerBinding = awaitTask(puller.account(SyncCancellation::make()));
        const CloudKitCipherPage page =
            awaitTask(puller.changes(std::nullopt, 64, pullerBinding, SyncCancellation::make()));
        qint64 bytes = 0;
        for (const CloudKitCipherMetadata& record : page.records) {
            if (record.kind != QStringLiteral("binding"))
                bytes += awaitTask(puller.fetch(record.recordID, pullerBinding, SyncCancellation::make())).bytes.size();
        }
        if (bytes < 10 * 64 * 1024) {
            state.SkipWithError("pulled fewer bytes than were published");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * 10 * 64 * 1024);
}

// The statements the server ran for a role, all of them and those of the account checks, counted by
// pg_stat_statements, which the bench's cluster loads on first use.
struct Statements {
    qint64 all = 0;
    qint64 account = 0;
};

Statements statementsOf(ThrowawayPostgres& server, const QString& role) {
    static const bool loaded = [&] {
        server.admin(QStringLiteral("ALTER SYSTEM SET shared_preload_libraries = 'pg_stat_statements'"));
        server.stop();
        server.start();
        return server.admin(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_stat_statements"), true).has_value();
    }();
    if (!loaded)
        return {-1, -1};
    const std::optional<QString> calls = server.admin(
        QStringLiteral("SELECT coalesce(sum(calls), 0) || ' ' || coalesce(sum(calls) FILTER (WHERE query LIKE "
                       "'%schema_info%' OR query LIKE '%hortel_cloud.users%'), 0) FROM pg_stat_statements s "
                       "JOIN pg_roles r ON r.oid = s.userid WHERE r.rolname = '%1'")
            .arg(role));
    if (!calls)
        return {-1, -1};
    const QStringList parts = calls->trimmed().split(u' ');
    return {parts.value(0).toLongLong(), parts.value(1).toLongLong()};
}

// A bootstrap file of an empty vault under the key: the transport never opens it.
SyncPendingFile bootstrapOf(const SymmetricKey& key) {
    const SymmetricKey master = SymmetricKey::random();
    const QByteArray bytes = VaultStore::prettyEncoded(
        VaultEnvelope(1, QString::fromLatin1(base64::encode(QByteArray(32, '\x5a'))), 600000,
                      encrypt(key.rawBytes(), master), encrypt(VaultPayload().encodedForSealing(), key)));
    return SyncPendingFile{QStringLiteral("bootstrap-") + SyncCoding::digest(bytes) + QStringLiteral(".json"), bytes};
}

// One exchange of the cloud transport on a local server that pulls four commits another installation published
// since its last exchange and pushes one of its own, each sealing a state of 4,096 entries: the whole budget of
// one exchange. Counters: the SQL statements and the file bytes of one exchange.
void BM_CloudKitExchange(benchmark::State& bench) {
    QString missing;
    ThrowawayPostgres* server = ThrowawayPostgres::shared(&missing);
    if (!server) {
        bench.SkipWithError(missing.toStdString().c_str());
        return;
    }
    static int accounts = 0;
    const QString role = QStringLiteral("bench_exchange_%1").arg(++accounts);
    const QString service = server->addAccount(role);
    statementsOf(*server, role);
    const VaultCloudKitConfiguration configuration = cloudTestConfiguration(service, QStringLiteral("BenchExchange"));
    const auto clients = [](const VaultCloudKitConfiguration& c) -> std::shared_ptr<CloudKitCipherClient> {
        return std::make_shared<NativeCloudKitCipherClient>(c, cloudTestEntitlements(c));
    };
    QTemporaryDir temp;
    CloudKitSyncTransport own(clients, temp.path());
    CloudKitSyncTransport peer(clients, temp.path());
    const QByteArray binding = awaitTask(NativeCloudKitCipherClient(configuration, cloudTestEntitlements(configuration))
                                             .account(SyncCancellation::make()));
    const SymmetricKey key = SymmetricKey::random();
    const QString vaultID = SyncCommitCodec::vaultID(key);
    const VaultSyncState state = bench::historyState(1);
    const auto exchange = [&](CloudKitSyncTransport& transport, QList<SyncPendingFile> pending,
                              std::optional<QByteArray> checkpoint) {
        return awaitTask(transport.exchange(SyncExchangeRequest{
            SyncAccessRequest(VaultCloudKitSyncAccess{configuration, binding}, SyncCancellation::make()),
            vaultID,
            std::move(pending),
            {},
            std::move(checkpoint)}));
    };

    // The vault's first files, read by both to the end of the feed.
    std::optional<QByteArray> peerCheckpoint =
        exchange(peer, {bootstrapOf(key), SyncCommitCodec::seal(state, key)}, std::nullopt).proposedCheckpoint;
    peerCheckpoint = exchange(peer, {}, peerCheckpoint).proposedCheckpoint;
    std::optional<QByteArray> ownCheckpoint = exchange(own, {}, std::nullopt).proposedCheckpoint;

    qint64 statements = 0;
    qint64 accountStatements = 0;
    qint64 bytes = 0;
    bool pushedBefore = false;
    for (auto _ : bench) {
        bench.PauseTiming();
        // Four commits wait: three of the peer's, and the own one of the last round, which comes back too.
        // One at a time: four such commits pass the outbox's 8 MiB.
        for (int i = pushedBefore ? 1 : 0; i < 4; ++i)
            peerCheckpoint = exchange(peer, {SyncCommitCodec::seal(state, key)}, peerCheckpoint).proposedCheckpoint;
        const SyncPendingFile mine = SyncCommitCodec::seal(state, key);
        const Statements before = statementsOf(*server, role);
        bench.ResumeTiming();

        const SyncExchangeResult result = exchange(own, {mine}, ownCheckpoint);

        bench.PauseTiming();
        const Statements after = statementsOf(*server, role);
        statements += after.all - before.all;
        accountStatements += after.account - before.account;
        if (result.files.size() != 4 || result.more || result.acknowledged.size() != 1)
            throw std::runtime_error("the exchange did not pull four commits and push its own");
        for (const SyncPendingFile& file : result.files)
            bytes += file.bytes.size();
        bytes += mine.bytes.size();
        ownCheckpoint = result.proposedCheckpoint;
        pushedBefore = true;
        bench.ResumeTiming();
    }
    bench.counters["statements"] = benchmark::Counter(double(statements), benchmark::Counter::kAvgIterations);
    bench.counters["account_statements"] =
        benchmark::Counter(double(accountStatements), benchmark::Counter::kAvgIterations);
    bench.counters["files"] = 5;
    bench.SetBytesProcessed(bytes);
}

} // namespace

BENCHMARK(BM_CloudPublishPull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CloudKitExchange)->Unit(benchmark::kMillisecond)->UseRealTime();
