#include "HistoryState.h"

#include "folder-transport/VaultSyncTransport.h"
#include "foundation/SymmetricKey.h"
#include "sync-model/SyncCommitCodec.h"

// Runs the transport's file jobs on the calling thread, so that no event loop is needed to take the result.
#include "../tests/support/InlineBackgroundExecutor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>
#include <stdexcept>

namespace {

using namespace hortel;

QCoro::Task<> keep(QCoro::Task<SyncExchangeResult> task, std::optional<SyncExchangeResult>& result) {
    result = co_await std::move(task);
}

// One exchange over a folder on disk that publishes one commit and receives ten, each sealing a state of 4,096
// entries. The flock claims and the deadline thread are the system's own.
void BM_FolderExchange(benchmark::State& bench) {
    QTemporaryDir folder;
    const QString root = folder.path();
    const SymmetricKey key = SymmetricKey::random();
    const VaultSyncState state = bench::historyState(1);
    const QString vaultID = SyncCommitCodec::vaultID(key);
    const QString vaultFolder = root + QStringLiteral("/Morvane-Hortel-Sync/") + vaultID;
    QDir().mkpath(vaultFolder);
    for (int i = 0; i < 10; ++i) {
        const SyncPendingFile remote = SyncCommitCodec::seal(state, key);
        QFile file(vaultFolder + u'/' + remote.name);
        if (!file.open(QIODevice::WriteOnly) || file.write(remote.bytes) != remote.bytes.size())
            throw std::runtime_error("cannot write a commit file");
    }
    VaultSyncTransport transport(VaultFileAccess(), VaultBookmarkAccess(), {},
                                 std::make_shared<InlineBackgroundExecutor>());

    for (auto _ : bench) {
        bench.PauseTiming();
        const SyncPendingFile own = SyncCommitCodec::seal(state, key);
        bench.ResumeTiming();

        std::optional<SyncExchangeResult> result;
        keep(
            transport.exchange(SyncExchangeRequest{
                SyncAccessRequest(root, std::nullopt, std::nullopt, SyncCancellation::make()), vaultID, {own}, {}, {}}),
            result);
        if (!result || result->files.size() != 11)
            throw std::runtime_error("the exchange did not return the ten commits and its own");

        bench.PauseTiming();
        QFile::remove(vaultFolder + u'/' + own.name);
        bench.ResumeTiming();
    }
}

BENCHMARK(BM_FolderExchange)->Unit(benchmark::kMillisecond);

} // namespace
