#include "GuiStretch.h"
#include "HistoryState.h"
#include "MemoryVaultStore.h"

#include "foundation/Json.h"
#include "foundation/SecureBytes.h"
#include "model/VaultCrypto.h"
#include "store/VaultStore.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncStateJoin.h"

// The store's test access opens a session without a password derivation.
#include "../tests/support/VaultStoreTestAccess.h"

#include <algorithm>

#include <benchmark/benchmark.h>

namespace {

using namespace hortel;

QByteArray sealedVaultFile(const VaultPayload& payload, const SymmetricKey& key) {
    const SymmetricKey master = SymmetricKey::random();
    SecureBytes raw(key.rawBytes());
    const VaultEnvelope envelope(1, QString::fromLatin1(QByteArray(32, 's').toBase64()), 600000,
                                 encrypt(raw.bytes(), master), encrypt(payload.encodedForSealing(), key));
    return VaultStore::prettyEncoded(envelope);
}

// What an opening thread spends on one received state after decoding it: the check against the local state that
// it repeats but for one changed entry. The two share no data, as after decoding.
void BM_CheckReceived(benchmark::State& bench) {
    const VaultSyncState base = bench::historyState(1);
    VaultSyncState::CheckedRevisions checked;
    base.validate(checked);
    VaultSyncState received = VaultSyncState::fromJson(json::parseObject(json::compact(base.toJson())));
    const SyncRevision<VaultEntry>& head = received.entries.first().front();
    VaultEntry changed = *head.value;
    changed.notes = QStringLiteral("Gerät");
    received.setEntry(changed.id, changed, {head.id}, QUuid::createUuid(), 1);
    for (auto _ : bench)
        benchmark::DoNotOptimize(VaultSyncStateJoin::checkReceived(received, base, checked));
}
BENCHMARK(BM_CheckReceived)->Unit(benchmark::kMillisecond);

// Applying received commit files (50 by default to a vault of 4,096 entries: each file seals the whole state with one
// entry changed by another writer), so every file is opened and merged and the result committed once. The files are
// opened and merged on the store's own pool while the main thread turns its event loop; guiMs is the longest stretch
// the main thread spent in the operation without coming back to the loop. The vault file is kept in memory, so the
// figures leave out the disk write and its sync.
void BM_ApplyExchange(benchmark::State& bench) {
    const SymmetricKey key = SymmetricKey::random();
    const VaultSyncState base = bench::historyState(1);

    VaultPayload payload;
    VaultStore::project(base, payload);
    payload.syncOutbox = QList<SyncPendingFile>();
    payload.syncSeen = QStringList();
    const QByteArray fileBytes = sealedVaultFile(payload, key);

    SyncExchangeResult result;
    const QStringList keys = base.entries.keys();
    qint64 receivedBytes = 0;
    for (int i = 0; i < int(bench.range(0)); ++i) {
        VaultSyncState remote = base;
        const SyncRevision<VaultEntry>& head = remote.entries[keys[i]].front();
        VaultEntry changed = *head.value;
        changed.notes = QStringLiteral("Gerät %1").arg(i);
        remote.setEntry(changed.id, changed, {head.id}, QUuid::createUuid(), 1);
        result.files.append(SyncCommitCodec::seal(remote, key));
        receivedBytes += result.files.back().bytes.size();
    }

    const auto file = std::make_shared<QByteArray>();
    const auto store = bench::memoryStore(file);
    double guiMs = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        *file = fileBytes;
        VaultStoreTestAccess::openSession(*store, key, payload, fileBytes);
        bench.ResumeTiming();
        guiMs = std::max(guiMs, bench::longestGuiStretchMs([&] { return store->applyExchange(result); }));
    }
    bench.counters["guiMs"] = guiMs;
    if (!store->vault().syncState || *store->vault().syncState == base)
        bench.SkipWithError("the exchange did not merge every file");
    bench.SetBytesProcessed(bench.iterations() * receivedBytes);
}
// The smaller count shows that the cost grows linearly with what is received.
BENCHMARK(BM_ApplyExchange)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
