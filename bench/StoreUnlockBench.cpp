/*
 * Builds a 4,096-entry vault file in a temporary directory, sealed under a key derived from the
 * password, and times repeated unlocks of a store that points at it. Each round calls unlock,
 * turns the event loop until the store is unlocked and no longer authenticating, and then locks it
 * again outside the timing. The derivation runs on the store's pool, which is why the benchmark
 * reports real time rather than the main thread's CPU time.
 */
#include "foundation/Base64.h"
#include "foundation/UuidText.h"
#include "model/VaultCrypto.h"
#include "store/VaultStore.h"
#include "sync-model/VaultSyncState.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace hortel;

// Reports no changes and holds nothing, and drops every write and clear, so the store can be built
// without a real clipboard.
class SilentClipboard final : public VaultClipboard {
public:
    int changeCount() const override { return 0; }
    void write(const QString&) override {}
    void clear() override {}
    bool holds(const QString&) const override { return false; }
};

// 4,096 entries, each saved twice: the legacy revision and one recorded over it.
VaultPayload largeVault() {
    // One fixed writer records the second revision of every entry.
    const QUuid actor("{A1B2C3D4-0000-4000-8000-00000000000B}");
    VaultPayload payload;
    VaultSyncState state;
    for (int i = 0; i < int(VaultSyncState::maxEntryRegisters); ++i) {
        VaultEntry value{.id = QUuid::createUuid(),
                         .title = QStringLiteral("Eintrag %1").arg(i),
                         .username = QStringLiteral("nutzer%1").arg(i),
                         .password = QStringLiteral("geheim-%1").arg(i),
                         .updatedAt = QDateTime::fromSecsSinceEpoch(1714566600, Qt::UTC)};
        VaultSyncState single;
        // The legacy revision becomes the register's only head, and the edited notes are then
        // recorded over it by observing its id at counter 1.
        single.ingestLegacy({value}, {});
        const QString key = uuidText(value.id);
        value.notes = QStringLiteral("geändert");
        single.setEntry(value.id, value, {single.entries[key][0].id}, actor, 1);
        state.entries.insert(key, single.entries[key]);
        // The payload's entry list gets the edited value, so it matches the head that the register
        // ends with.
        payload.entries.append(value);
    }
    payload.syncState = std::move(state);
    return payload;
}

// From the password to the published vault: read the file, derive the master key on the pool, open the key and
// the payload, and install the session.
void BM_Unlock(benchmark::State& state) {
    const QString password = QStringLiteral("korrekt Pferd Batterie");
    // The directory and the vault file are removed when this object goes out of scope at the end
    // of the benchmark.
    QTemporaryDir temporary;
    const QString vaultPath = temporary.path() + QStringLiteral("/vault.json");
    {
        const QByteArray salt = randomData(32);
        const SymmetricKey master = deriveMasterKey(password, salt, 600000);
        const SymmetricKey key = SymmetricKey::random();
        const VaultPayload payload = largeVault();
        const VaultEnvelope envelope(1, QString::fromLatin1(base64::encode(salt)), 600000,
                                     encrypt(key.rawBytes(), master), encrypt(payload.encodedForSealing(), key));
        QFile file(vaultPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(VaultStore::prettyEncoded(envelope)) < 0) {
            state.SkipWithError("cannot write the vault file");
            return;
        }
        state.counters["fileBytes"] = double(file.size());
    }

    VaultStore::Dependencies deps;
    deps.product = VaultProductConfiguration::morvane();
    deps.storageURL = vaultPath;
    deps.clipboard = std::make_shared<SilentClipboard>();
    VaultStore store(std::move(deps));

    for (auto _ : state) {
        store.unlock(password);
        // The loop waits for both conditions, because the store can report unlocked while
        // authentication is still finishing.
        while (store.state() != VaultStore::State::unlocked || store.isAuthenticating()) {
            // An error that remains once authentication has stopped means the unlock failed;
            // looping on would never end.
            if (!store.isAuthenticating() && store.errorMessage()) {
                state.SkipWithError(store.errorMessage()->toStdString().c_str());
                return;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // Locking is left out of the timing so that every round starts again from a locked store.
        state.PauseTiming();
        store.lock();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Unlock)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
