#include "foundation/Json.h"
#include "foundation/UuidText.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/VaultSyncError.h"
#include "sync-model/VaultSyncState.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

using namespace hortel;

// 4,096 entry registers, each one head over earlier revisions: `revisions` revision records per entry.
// With ten, even near-empty entries encode to about 4.22 MB, beyond the state's 4 MiB bound; nine fit.
const VaultSyncState& largeState(int revisions) {
    static std::map<int, VaultSyncState> cache;
    auto it = cache.find(revisions);
    if (it != cache.end())
        return it->second;
    VaultSyncState result;
    const QString actor = QStringLiteral("A1B2C3D4-0000-4000-8000-00000000000A");
    for (int i = 0; i < int(VaultSyncState::maxEntryRegisters); ++i) {
        const QUuid id = QUuid::createUuid();
        QSet<QString> ancestors;
        for (int r = 1; r < revisions; ++r)
            ancestors.insert(SyncCoding::digest(QByteArray::number(i) + '/' + QByteArray::number(r)));
        const VaultEntry value{.id = id,
                               .title = QStringLiteral("E%1").arg(i),
                               .password = QStringLiteral("p"),
                               .updatedAt = QDateTime::fromSecsSinceEpoch(1714566600, Qt::UTC)};
        result.entries.insert(uuidText(id),
                              {SyncRevision<VaultEntry>::make(value, actor, quint64(revisions), ancestors)});
    }
    return cache.emplace(revisions, std::move(result)).first->second;
}

void describe(benchmark::State& state, const VaultSyncState& large) {
    state.counters["stateBytes"] = double(json::compact(large.toJson()).size());
}

// Every check runs; with ten revisions per entry the last one, the encoded size, fails with limit.
void BM_StateValidate(benchmark::State& state) {
    const VaultSyncState& large = largeState(int(state.range(0)));
    bool withinLimits = true;
    for (auto _ : state) {
        try {
            large.validate();
        } catch (const VaultSyncError&) {
            withinLimits = false;
        }
    }
    state.SetLabel(withinLimits ? "valid" : "over the size bound");
    describe(state, large);
}
BENCHMARK(BM_StateValidate)->Arg(10)->Arg(9)->Unit(benchmark::kMillisecond);

// Merges with the same content as another installation decodes it, so the two share no data.
void BM_StateMerge(benchmark::State& state) {
    const VaultSyncState& large = largeState(int(state.range(0)));
    const VaultSyncState other = VaultSyncState::fromJson(json::parseObject(json::compact(large.toJson())));
    for (auto _ : state)
        benchmark::DoNotOptimize(large.merging(other));
    describe(state, large);
}
BENCHMARK(BM_StateMerge)->Arg(9)->Unit(benchmark::kMillisecond);

// Reading a received commit's plaintext: straight from the compact bytes, and through a QJsonDocument as before.
void BM_StateDecode(benchmark::State& state) {
    const VaultSyncState& large = largeState(int(state.range(0)));
    const QByteArray bytes = json::compact(large.toJson());
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultSyncState::decode(bytes));
    describe(state, large);
}
BENCHMARK(BM_StateDecode)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_StateDecodeGeneral(benchmark::State& state) {
    const VaultSyncState& large = largeState(int(state.range(0)));
    const QByteArray bytes = json::compact(large.toJson());
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultSyncState::fromJson(json::parseObject(bytes)));
    describe(state, large);
}
BENCHMARK(BM_StateDecodeGeneral)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_Projection(benchmark::State& state) {
    const VaultSyncState& large = largeState(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(large.projection());
}
BENCHMARK(BM_Projection)->Arg(10)->Arg(9)->Unit(benchmark::kMillisecond);

} // namespace
