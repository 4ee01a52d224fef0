#include "GuiStretch.h"
#include "MemoryVaultStore.h"

#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "model/VaultCrypto.h"
#include "store/VaultStore.h"
#include "sync-model/VaultSyncError.h"

// The store's test access replaces the password derivation.
#include "../tests/support/VaultStoreTestAccess.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>

namespace {

using namespace hortel;
using bench::memoryStore;

VaultEntry sampleEntry(int i) {
    VaultEntry entry;
    entry.title = QStringLiteral("Konto %1").arg(i);
    entry.username = QStringLiteral("nutzer%1").arg(i);
    entry.url = QStringLiteral("https://example.org/%1").arg(i);
    entry.updatedAt = QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    return entry;
}

// Entries whose registers carry the given number of revisions each, one after another by one writer.
VaultSyncState stateWithHistory(int entries, int revisions) {
    VaultSyncState state;
    const QUuid actor = QUuid::createUuid();
    for (int i = 0; i < entries; ++i) {
        VaultEntry entry = sampleEntry(i);
        VaultSyncState single;
        QSet<QString> observing;
        for (int r = 1; r <= revisions; ++r) {
            entry.notes = QString::number(r);
            single.setEntry(entry.id, entry, observing, actor, quint64(r));
            observing = {single.entries.first().first().id};
        }
        state.entries.insert(single.entries.firstKey(), single.entries.first());
    }
    return state;
}

// The first entry as its editor opens it. Its id is the register's origin, so saving it again and again
// records over whichever head is current.
VaultEntry firstEntry(const VaultStore& store) {
    return store.rawEntryForEditing(store.vault().entries[0]);
}

// A stand-in for PBKDF2 that costs nothing, so that unlocking measures what follows the derivation.
SymmetricKey quickDerivation(const QString& password, const QByteArray& salt, qint64) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(password.toUtf8());
    hash.addData(salt);
    return *SymmetricKey::fromBytes(hash.result());
}

// A vault of `entries` entries unlocked in a store, with the most revisions per entry, up to ten, at which an edit
// still commits: the payload holds the state, its projection and the commit file (base64 twice over), so the
// history that fits shrinks with the vault. At 4,096 entries that is 1 revision each (with 2 the payload
// passes its 8 MiB bound); 100 and 1,000 entries keep all ten. The trial edit that proves it is timed apart: it is the
// first commit of the session.
struct OpenVault {
    std::shared_ptr<QByteArray> file = std::make_shared<QByteArray>();
    std::unique_ptr<VaultStore> store;
    SymmetricKey key = SymmetricKey::random();
    int revisions = 0;
    double firstCommitMs = 0;

    explicit OpenVault(int entries) {
        for (revisions = 10; revisions >= 1; --revisions) {
            if (open(entries))
                return;
        }
        throw std::runtime_error("not even one revision per entry commits");
    }

private:
    bool open(int entries) {
        VaultSyncState state = stateWithHistory(entries, revisions);
        try {
            state.validate();
        } catch (const VaultSyncError&) {
            return false;
        }
        store = memoryStore(file);
        VaultStoreTestAccess::setKeyDerivation(*store, &quickDerivation);
        VaultPayload payload;
        VaultStore::project(state, payload);
        const QString password = QStringLiteral("korrekt Pferd Batterie");
        const QByteArray salt(32, '\x5a');
        const VaultEnvelope envelope(1, QString::fromLatin1(base64::encode(salt)), 600000,
                                     encrypt(key.rawBytes(), quickDerivation(password, salt, 600000)),
                                     encrypt(payload.encodedForSealing(), key));
        *file = VaultStore::prettyEncoded(envelope);
        VaultStoreTestAccess::setState(*store, VaultStore::State::locked);
        store->unlock(password);
        while (store->isAuthenticating())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (store->state() != VaultStore::State::unlocked)
            throw std::runtime_error("the vault does not unlock");
        QElapsedTimer timer;
        timer.start();
        VaultEntry edited = firstEntry(*store);
        edited.title = QStringLiteral("Bearbeitet");
        const bool committed = store->upsert(edited);
        firstCommitMs = double(timer.nsecsElapsed()) / 1e6;
        return committed;
    }
};

// One entry edit through the whole commit path: record, project, seal the commit file, seal the payload,
// compare and write.
void BM_CommitEdit(benchmark::State& state) {
    OpenVault open(int(state.range(0)));
    int round = 0;
    double guiMs = 0;
    for (auto _ : state) {
        // A different entry each round, as users edit: one entry saved thousands of times would carry thousands
        // of superseded ids and measure its own history rather than the vault's size.
        const VaultStore& store = *open.store;
        VaultEntry edited = store.rawEntryForEditing(store.vault().entries[round % store.vault().entries.size()]);
        edited.title = QStringLiteral("Bearbeitet %1").arg(++round);
        bool committed = false;
        // A save runs on the GUI thread from start to end; the stretch is all of it.
        guiMs = std::max(guiMs, bench::longestGuiStretchMs([&]() -> QCoro::Task<> {
                             committed = open.store->upsert(edited);
                             co_return;
                         }));
        if (!committed) {
            state.SkipWithError(open.store->errorMessage().value_or(QString()).toStdString().c_str());
            break;
        }
    }
    state.counters["guiMs"] = guiMs;
    state.counters["revisions"] = open.revisions;
    state.counters["firstCommitMs"] = open.firstCommitMs;
    state.counters["fileBytes"] = double(open.file->size());
}

// The yardstick of the commit: encoding and sealing the same payload once.
void BM_CommitEditSealOnly(benchmark::State& state) {
    OpenVault open(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(encrypt(open.store->vault().encodedForSealing(), open.key));
    state.counters["revisions"] = open.revisions;
}

// One keystroke of the sidebar search over every entry, with the folder projection it needs.
void BM_SidebarSearch(benchmark::State& state) {
    OpenVault open(4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            open.store->entriesForSidebar(SidebarSelection::allEntries(), QStringLiteral("nutzer12")));
}

BENCHMARK(BM_CommitEdit)->Arg(100)->Arg(1000)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitEditSealOnly)->Arg(100)->Arg(1000)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarSearch)->Unit(benchmark::kMillisecond);

} // namespace
