#include "HistoryState.h"
#include "foundation/Json.h"
#include "foundation/SymmetricKey.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncState.h"

#include <benchmark/benchmark.h>

namespace {

using namespace hortel;
using bench::historyState;

// A full round: seal under the vault key, then validate, decrypt, decode and validate on the receiving side.
void BM_CommitSealOpen(benchmark::State& state) {
    const VaultSyncState large = historyState(int(state.range(0)));
    const SymmetricKey key = SymmetricKey::random();
    qsizetype fileBytes = 0;
    for (auto _ : state) {
        const SyncPendingFile file = SyncCommitCodec::seal(large, key);
        fileBytes = file.bytes.size();
        benchmark::DoNotOptimize(SyncCommitCodec::open(file, key));
    }
    state.counters["stateBytes"] = double(json::compact(large.toJson()).size());
    state.counters["fileBytes"] = double(fileBytes);
}
// Ten revision records per entry encode beyond the state's 4 MiB bound and cannot be sealed; nine is the most
// that fits.
BENCHMARK(BM_CommitSealOpen)->Arg(9)->Arg(5)->Unit(benchmark::kMillisecond);

} // namespace
