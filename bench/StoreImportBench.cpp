#include "GuiStretch.h"
#include "MemoryVaultStore.h"

#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "model/VaultCrypto.h"
#include "store/VaultStore.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncError.h"

// The store's test access reaches the merge without a password derivation.
#include "../tests/support/VaultStoreTestAccess.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace hortel;

// A store that is never opened: the merge reads only its writer and counter.
std::unique_ptr<VaultStore> idleStore() {
    VaultStore::Dependencies deps;
    deps.product = VaultProductConfiguration::morvane();
    deps.storageURL = QStringLiteral("/bench/vault.json");
    return std::make_unique<VaultStore>(std::move(deps));
}

// 4,096 small entries, each register one legacy head: the shortest history, so that the merged state, its
// commit and the backup's bootstrap file fit into one payload together.
VaultSyncState smallEntries() {
    QList<VaultEntry> entries;
    for (int i = 0; i < int(VaultSyncState::maxEntryRegisters); ++i)
        entries.append(VaultEntry{.id = QUuid::createUuid(),
                                  .title = QStringLiteral("E%1").arg(i),
                                  .updatedAt = QDateTime::fromSecsSinceEpoch(1714566600, Qt::UTC)});
    VaultSyncState state;
    state.ingestLegacy(entries, {});
    return state;
}

// The vault key wrapped under `master`, which stands for the key the master password derives.
VaultEnvelope sealedEnvelope(const VaultPayload& payload, const SymmetricKey& key, const SymmetricKey& master) {
    return VaultEnvelope(1, QString::fromLatin1(base64::encode(QByteArray(32, '\x5a'))), 600000,
                         encrypt(key.rawBytes(), master), encrypt(payload.encodedForSealing(), key));
}

// A backup of the same vault in which `changed` of its 4,096 entries were edited since the export, so each of
// those is recorded as a second head beside the local one. With every entry changed the merged payload would
// pass its 8 MiB bound (the state, its commit base64 twice over and the bootstrap file).
struct ImportCase {
    explicit ImportCase(int changed) {
        VaultStore::project(smallEntries(), local);
        backup.entries = local.entries;
        for (int i = 0; i < changed; ++i)
            backup.entries[i].title += QStringLiteral(" (bearbeitet)");
        envelope = sealedEnvelope(backup, key, master);
        sourceData = VaultStore::prettyEncoded(*envelope);
        localFile = VaultStore::prettyEncoded(sealedEnvelope(local, key, master));
    }
    VaultEnvelope merged(VaultStore& store) const {
        return VaultStoreTestAccess::mergedImportEnvelope(store, *envelope, key, backup, sourceData, local, &key);
    }

    const SymmetricKey key = SymmetricKey::random();
    const SymmetricKey master = SymmetricKey::random();
    VaultPayload local;
    VaultPayload backup;
    std::optional<VaultEnvelope> envelope;
    QByteArray sourceData;
    QByteArray localFile;
};

// The whole import of the backup into the open vault, as its prompt starts it: both files read from memory, the
// backup opened (the password derivation stands in as a fixed key), merged and sealed on the store's pool, then
// compared and written and the store locked. guiMs is the longest stretch the main thread spent in it without
// coming back to its event loop.
void BM_ImportMerge(benchmark::State& state) {
    const ImportCase import(int(state.range(0)));
    const QString backupPath = QStringLiteral("/bench/backup.json");
    const auto file = std::make_shared<QByteArray>();
    const auto store = bench::memoryStore(file, {{backupPath, import.sourceData}});
    VaultStoreTestAccess::setKeyDerivation(
        *store, [&](const QString&, const QByteArray&, qint64) { return import.master.copy(); });
    double guiMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        *file = import.localFile;
        VaultStoreTestAccess::openSession(*store, import.key, import.local, *file);
        VaultStoreTestAccess::setPendingImport(*store, backupPath);
        state.ResumeTiming();
        bool stored = false;
        guiMs = std::max(guiMs, bench::longestGuiStretchMs([&]() -> QCoro::Task<> {
                             stored = co_await store->importBackup(backupPath, QStringLiteral("passwort"));
                         }));
        if (!stored) {
            state.SkipWithError(store->errorMessage().value_or(QStringLiteral("not stored")).toStdString().c_str());
            break;
        }
    }
    state.counters["guiMs"] = guiMs;
    state.counters["sourceBytes"] = double(import.sourceData.size());
}

// The floor of any merge: encoding the merged payload and sealing it, and sealing the merged state's commit.
void BM_ImportMergeSealOnly(benchmark::State& state) {
    const ImportCase import(int(state.range(0)));
    const auto store = idleStore();
    const VaultEnvelope merged = import.merged(*store);
    const VaultPayload payload = VaultPayload::fromJson(json::parseObject(decrypt(merged.payload(), import.key)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(encrypt(payload.encodedForSealing(), import.key));
        benchmark::DoNotOptimize(SyncCommitCodec::sealValidated(*payload.syncState, import.key));
    }
    state.counters["payloadBytes"] = double(payload.encodedForSealing().size());
}

// The yardstick: one full validation of the state that the merge above produces.
void BM_ImportMergeValidation(benchmark::State& state) {
    const int changed = int(state.range(0));
    VaultSyncState merged = smallEntries();
    const QUuid actor = QUuid::createUuid();
    int i = 0;
    VaultSyncStateBatch batch(std::move(merged));
    const auto registers = batch.state().entries;
    for (auto it = registers.cbegin(); it != registers.cend() && i < changed; ++it, ++i) {
        VaultEntry edited = *it->first().value;
        edited.title += QStringLiteral(" (bearbeitet)");
        batch.setEntry(edited.id, edited, {}, actor, quint64(i + 1));
    }
    merged = std::move(batch).take();
    for (auto _ : state)
        merged.validate();
    state.counters["stateBytes"] = double(json::compact(merged.toJson()).size());
}

BENCHMARK(BM_ImportMerge)->Arg(512)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportMergeSealOnly)->Arg(512)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportMergeValidation)->Arg(512)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace
