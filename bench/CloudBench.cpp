#include "cloudkit/NativeCloudKitCipherClient.h"

// A throwaway server of the bench's own, as the tests use it.
#include "../tests/support/CloudTestSupport.h"
#include "../tests/support/TaskOutcome.h"
#include "../tests/support/ThrowawayPostgres.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK(BM_CloudPublishPull)->Unit(benchmark::kMillisecond)->UseRealTime();
