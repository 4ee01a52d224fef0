#include "foundation/Base64.h"
#include "foundation/SecureRandom.h"
#include "model/VaultEnvelope.h"
#include "scheduling/VaultClock.h"
#include "scheduling/VaultScheduler.h"
#include "store/VaultStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace hortel;

QString randomBase64(qsizetype bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    fillRandom(raw.data(), size_t(raw.size()));
    return QString::fromLatin1(base64::encode(raw));
}

class NoClipboard final : public VaultClipboard {
public:
    int changeCount() const override { return 0; }
    void write(const QString&) override {}
    void clear() override {}
    bool holds(const QString&) const override { return false; }
};

// One commit of a vault file of about the given size on the real file system: validate and encode the envelope,
// read the predecessor under the lock, compare, write the rescue copy and the new file durably.
void BM_Persist(benchmark::State& state) {
    QTemporaryDir temporary;
    const QString vaultPath = temporary.path() + QStringLiteral("/private/vault.json");
    VaultStore::Dependencies deps;
    deps.product = VaultProductConfiguration::morvane();
    deps.storageURL = vaultPath;
    deps.clipboard = std::make_shared<NoClipboard>();
    VaultStore store(std::move(deps));

    // Base64 grows the payload box by a third.
    const qsizetype boxBytes = qsizetype(state.range(0)) * 3 / 4;
    const VaultEnvelope envelope(1, randomBase64(32), 600000, CipherText{randomBase64(60).toLatin1()},
                                 CipherText{randomBase64(boxBytes).toLatin1()});
    store.persist(envelope, std::nullopt, false, std::nullopt, false, std::nullopt);
    std::optional<QByteArray> onDisk = VaultStore::prettyEncoded(envelope);

    for (auto _ : state) {
        // Encoded as a commit encodes it; the same envelope gives the same bytes again.
        store.persist(envelope, onDisk, false, std::nullopt, false, std::nullopt);
        state.PauseTiming();
        // Rescue copies are never rotated; keep the folder small between rounds.
        QDir folder(temporary.path() + QStringLiteral("/private"));
        for (const QString& name :
             folder.entryList({store.product().legacyNames().rescuePrefix + QLatin1Char('*')}, QDir::Files))
            folder.remove(name);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * onDisk->size());
}

BENCHMARK(BM_Persist)->Arg(100 * 1024)->Arg(1024 * 1024)->Arg(10 * 1024 * 1024)->Unit(benchmark::kMillisecond);

} // namespace
