#include "HistoryState.h"

#include "foundation/SecureBytes.h"
#include "model/VaultCrypto.h"
#include "store/VaultStore.h"
#include "sync-model/SyncCommitCodec.h"

// The store's test access opens a session without a password derivation.
#include "../tests/support/VaultStoreTestAccess.h"

#include <QFile>
#include <QTemporaryDir>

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

// Applying received commit files (50 by default to a vault of 4,096 entries: each file seals the whole state with one
// entry changed by another writer), so every file is opened and merged and the result committed once.
void BM_ApplyExchange(benchmark::State& bench) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("vault.json"));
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

    VaultStore::Dependencies deps;
    deps.product = VaultProductConfiguration::morvane();
    deps.storageURL = path;
    VaultStore store(std::move(deps));
    for (auto _ : bench) {
        bench.PauseTiming();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(fileBytes) != fileBytes.size())
            bench.SkipWithError("cannot write the vault file");
        file.close();
        VaultStoreTestAccess::openSession(store, key, payload, fileBytes);
        bench.ResumeTiming();
        store.applyExchange(result);
    }
    if (!store.vault().syncState || *store.vault().syncState == base)
        bench.SkipWithError("the exchange did not merge every file");
    bench.SetBytesProcessed(bench.iterations() * receivedBytes);
}
// The smaller count shows that the cost grows linearly with what is received.
BENCHMARK(BM_ApplyExchange)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
