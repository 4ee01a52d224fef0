#include "core/cloudkit/CloudStores.h"
#include "core/folder-transport/FileSyncTool.h"
#include "core/folder-transport/FolderStores.h"

#include "model/VaultCrypto.h"
#include "model/VaultEnvelopeValidation.h"

#include <QDirIterator>
#include <QStringList>

#include <iostream>
#include <random>
#include <string>
#include <type_traits>

// Installations of one vault make random edits, deletions and conflict resolutions, lock, restart from their
// vault files and synchronise, now and then cancelled, through one backend that misbehaves as it would in use:
// the folder, each installation through its own replica while a file-sync tool carries files between the
// replicas late and in any order; the cloud database, whose connections drop, whose server restarts and whose
// change tokens expire. Once everything has arrived everywhere and everyone has synchronised, all
// must hold byte-equal revision states, no revision any of them ever recorded may be missing, and nothing
// stored in the folder or the zone may ever have changed.
//
// HORTEL_FOLDER_CONVERGENCE_SEED=<number> or HORTEL_CLOUD_CONVERGENCE_SEED=<number> runs that one seed instead
// of the fixed list.
namespace hortel::testing {
namespace {

constexpr int stepsPerRun = 48;
constexpr int cleanRounds = 3;

using Random = std::mt19937;

int below(Random& random, int bound) {
    return std::uniform_int_distribution<int>(0, bound - 1)(random);
}

// Every stored item by name with a digest of its bytes: what is stored may grow, never change.
using Stored = QHash<QString, QString>;

QString changedItems(const Stored& before, const Stored& now) {
    QStringList changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (now.value(it.key()) != it.value())
            changed << it.key();
    }
    return changed.join(QStringLiteral(", "));
}

// The folder: each installation reaches its own replica; the tool copies between replicas late and in any order.
class FolderBackend : public FolderStoresFixture {
protected:
    static const char* seedVariable() { return "HORTEL_FOLDER_CONVERGENCE_SEED"; }
    static std::vector<unsigned> seeds() { return {1, 2, 3, 4, 5, 6}; }

    void begin(unsigned seed, int count, const VaultPayload& payload, Random& random) {
        for (int i = 0; i < count; ++i) {
            replicas << temp.path() + QStringLiteral("/seed-%1/replica-%2").arg(seed).arg(i);
            install(payload, replicas.back());
        }
        tool = std::make_unique<FileSyncTool>(replicas, random);
    }

    void end() {
        tool.reset();
        replicas.clear();
    }

    std::unique_ptr<VaultStore> restarted(const Installation& installation) { return storeFor(installation); }

    // Runs end at once here: cancelling one means locking after it.
    bool synchronise(VaultStore& store, bool cancel) {
        const auto outcome = observe(store.synchronizeNow());
        if (cancel)
            store.lock();
        return outcome->done && !outcome->error && succeeded(store);
    }
    static bool mayFail() { return false; }

    QString disturb(Random&) { return QStringLiteral("the tool delivers %1 copies").arg(tool->deliverSome()); }
    void settle() { tool->drain(); }

    Stored stored() const {
        Stored found;
        for (const QString& replica : replicas) {
            QDirIterator it(replica, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (!QFileInfo(path).fileName().startsWith(u'.'))
                    found.insert(path, SyncCoding::digest(readFile(path)));
            }
        }
        return found;
    }

    void checkEnd(const Installation& installation) { EXPECT_EQ(hiddenItems(installation.syncFolder), QStringList()); }

    QStringList replicas;
    std::unique_ptr<FileSyncTool> tool;
};

// The cloud database: every installation through its own transport to one account's zone on the throwaway
// server, whose connections drop, which restarts, and whose change tokens expire.
class CloudBackend : public CloudStoresFixture {
protected:
    static const char* seedVariable() { return "HORTEL_CLOUD_CONVERGENCE_SEED"; }
    static std::vector<unsigned> seeds() { return {1, 2, 3}; }

    void begin(unsigned, int count, const VaultPayload& payload, Random&) {
        role = useNewAccount();
        for (int i = 0; i < count; ++i) {
            VaultStore& store = *install(payload).store;
            ASSERT_TRUE(activate(store)) << store.syncStatus().toStdString();
            ASSERT_TRUE(CloudStoresFixture::synchronise(store)) << store.syncStatus().toStdString();
        }
    }

    void end() {}

    std::unique_ptr<VaultStore> restarted(const Installation& installation) { return storeAt(installation.vaultFile); }

    // Cancelling a run locks the store at the run's first wait for the server.
    bool synchronise(VaultStore& store, bool cancel) {
        auto outcome = observe(store.synchronizeNow());
        if (cancel)
            store.lock();
        if (!QTest::qWaitFor([&] { return outcome->done; }, 120000))
            ADD_FAILURE() << "the run never ended";
        return outcome->done && !outcome->error && succeeded(store);
    }
    // A run just after a fault may fail; the outbox stays for the next.
    static bool mayFail() { return true; }

    QString disturb(Random& random) {
        switch (below(random, 7)) {
        case 0:
            server->stop();
            server->start();
            return QStringLiteral("the server restarts");
        case 1:
        case 2:
            // Every token handed out so far expires; a replica behind reads the zone again from its beginning.
            server->admin(QStringLiteral("UPDATE hortel_cloud.zones SET compaction_floor = (SELECT "
                                         "max(change_sequence) FROM hortel_cloud.records WHERE owner = '%1') "
                                         "WHERE owner = '%1'")
                              .arg(role));
            return QStringLiteral("the zone is compacted");
        case 3:
            server->admin(QStringLiteral("UPDATE hortel_cloud.zones SET incarnation = gen_random_uuid() "
                                         "WHERE owner = '%1'")
                              .arg(role));
            return QStringLiteral("the zone's incarnation changes");
        default:
            dropConnections();
            return QStringLiteral("the account's connections drop");
        }
    }

    // Mid-statement when a run is under way: the client works on a thread of its own.
    void dropConnections() {
        server->admin(
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '%1'").arg(role));
    }

    void settle() {}

    Stored stored() const {
        Stored found;
        const QString rows = zoneRecords();
        for (const QString& row : rows.split(u',', Qt::SkipEmptyParts))
            found.insert(row.section(u':', 0, 0), row.section(u':', 1));
        return found;
    }

    void checkEnd(const Installation&) {}
};

template <typename Backend> class ConvergenceTest : public Backend {
protected:
    using Installation = typename Backend::Installation;

    template <typename T>
    static void collect(const VaultSyncState::Registers<T>& registers, QSet<QString>& ids, bool ancestors) {
        for (const auto& heads : registers) {
            for (const auto& head : heads) {
                ids.insert(head.id);
                if (ancestors) {
                    for (const QString& ancestor : head.ancestors)
                        ids.insert(ancestor);
                }
            }
        }
    }

    void noteRecorded() {
        for (const Installation& installation : this->installations) {
            if (installation.store->state() != VaultStore::State::unlocked)
                continue;
            if (const auto& state = installation.store->vault().syncState) {
                collect(state->entries, recorded, false);
                collect(state->folders, recorded, false);
            }
        }
        const Stored now = this->stored();
        const QString changed = changedItems(storedSoFar, now);
        EXPECT_TRUE(changed.isEmpty()) << "stored items changed: " << changed.toStdString();
        storedSoFar = now;
    }

    // Opens a session on the installation's vault file, as an unlock with the password would.
    void reopen(Installation& installation) {
        QFile file(installation.vaultFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const VaultEnvelope envelope = VaultEnvelopeValidation::decode(bytes);
        const VaultPayload payload = VaultPayload::fromJson(json::parseObject(decrypt(envelope.payload(), this->key)));
        VaultStoreTestAccess::openSession(*installation.store, this->key, payload, bytes);
    }

    // Entries in the order of their stored values: ids are random, the seed must decide what is picked.
    static QList<VaultEntry> entriesByValue(const VaultStore& store) {
        QList<VaultEntry> entries = store.vault().entries;
        std::stable_sort(entries.begin(), entries.end(), [&](const VaultEntry& a, const VaultEntry& b) {
            return std::pair(store.rawEntryForEditing(a).password, a.title) <
                   std::pair(store.rawEntryForEditing(b).password, b.title);
        });
        return entries;
    }

    void step(Random& random, QStringList& log) {
        const int index = below(random, int(this->installations.size()));
        Installation& installation = this->installations[std::size_t(index)];
        const auto note = [&](const QString& what) { log << QStringLiteral("mac-%1: %2").arg(index).arg(what); };
        this->clock->advance(1);
        if (installation.store->state() != VaultStore::State::unlocked) {
            note(QStringLiteral("unlock"));
            reopen(installation);
        }
        VaultStore& store = *installation.store;
        store.setErrorMessage(std::nullopt);
        const QList<VaultEntry> entries = entriesByValue(store);
        switch (below(random, 14)) {
        case 0: {
            VaultEntry e = this->entry(QStringLiteral("Eintrag %1").arg(below(random, 1000)));
            e.password = QStringLiteral("geheim-%1").arg(below(random, 1000));
            note(QStringLiteral("add ") + e.title + (store.upsert(e) ? u'+' : u'-'));
            break;
        }
        case 1:
        case 2:
            if (!entries.isEmpty()) {
                VaultEntry edited = store.rawEntryForEditing(entries[below(random, int(entries.size()))]);
                edited.password = QStringLiteral("neu-%1").arg(below(random, 1000));
                note(QStringLiteral("edit ") + edited.title + (store.upsert(edited) ? u'+' : u'-'));
            }
            break;
        case 3:
            if (!entries.isEmpty()) {
                const VaultEntry& shown = entries[below(random, int(entries.size()))];
                note(QStringLiteral("delete ") + shown.title + (store.deleteEntry(shown) ? u'+' : u'-'));
            }
            break;
        case 4:
            for (const VaultEntry& e : entries) {
                if (store.entryHasConflict(e.id)) {
                    const bool keepBoth = below(random, 3) == 0;
                    note(QStringLiteral("resolve ") + e.title +
                         (store.resolveEntryConflict(store.shownEntryVariant(e).value(), keepBoth) ? u'+' : u'-'));
                    break;
                }
            }
            break;
        case 5:
        case 6:
        case 7: {
            const bool done = this->synchronise(store, false);
            note(QStringLiteral("synchronise: ") + store.syncStatus());
            if (!Backend::mayFail()) {
                EXPECT_TRUE(done) << store.syncStatus().toStdString();
            }
            break;
        }
        case 8:
            this->synchronise(store, true);
            note(QStringLiteral("synchronise, cancelled by a lock: ") + store.syncStatus());
            return;
        case 9:
            note(QStringLiteral("lock"));
            store.lock();
            return;
        case 10:
            note(QStringLiteral("restart from the vault file"));
            installation.store = this->restarted(installation);
            reopen(installation);
            return;
        case 11:
        case 12:
        case 13:
            note(this->disturb(random));
            return;
        }
        EXPECT_FALSE(store.errorMessage()) << store.errorMessage()->toStdString();
    }

    void runSeed(unsigned seed) {
        Random random(seed);
        const int count = 2 + int(seed % 2);
        QStringList log{QStringLiteral("seed %1: %2 installations").arg(seed).arg(count)};
        const VaultPayload payload =
            this->withRevisions({}, {this->entry(QStringLiteral("Mail")), this->entry(QStringLiteral("Bank"))});
        this->begin(seed, count, payload, random);
        noteRecorded();

        for (int n = 0; n < stepsPerRun && !this->HasFailure(); ++n) {
            step(random, log);
            noteRecorded();
        }
        for (int round = 0; round < cleanRounds && !this->HasFailure(); ++round) {
            for (Installation& installation : this->installations) {
                this->settle();
                if (installation.store->state() != VaultStore::State::unlocked)
                    reopen(installation);
                // A replica far behind may need several runs before it has read everything.
                bool done = false;
                for (int run = 0; run < 100 && !done; ++run) {
                    done = this->synchronise(*installation.store, false) &&
                           !installation.store->syncStatus().contains(QStringLiteral("weitere Dateien"));
                }
                EXPECT_TRUE(done) << installation.store->syncStatus().toStdString();
                noteRecorded();
            }
        }
        if (!this->HasFailure()) {
            const VaultStore& first = *this->installations.front().store;
            ASSERT_TRUE(first.vault().syncState);
            for (const Installation& installation : this->installations) {
                SCOPED_TRACE(installation.vaultFile.toStdString());
                EXPECT_EQ(this->stateBytes(*installation.store), this->stateBytes(first))
                    << "the revision states differ";
                EXPECT_EQ(installation.store->vault().entries, first.vault().entries);
                EXPECT_EQ(installation.store->vault().syncOutbox.value_or(QList<SyncPendingFile>()),
                          QList<SyncPendingFile>());
                if (installation.store->vault().cloudKitSync) {
                    EXPECT_EQ(installation.store->vault().cloudKitSync->pending, QList<SyncPendingFile>());
                }
                this->checkEnd(installation);
            }
            QSet<QString> history;
            collect(first.vault().syncState->entries, history, true);
            collect(first.vault().syncState->folders, history, true);
            const QSet<QString> lost = recorded - history;
            EXPECT_TRUE(lost.isEmpty()) << lost.size() << " recorded revisions are missing";
        }
        if (this->HasFailure())
            std::cout << log.join(u'\n').toStdString() << std::endl;
    }

    QSet<QString> recorded;
    Stored storedSoFar;
};

using Backends = ::testing::Types<FolderBackend, CloudBackend>;
// Named, so a run can pick a backend by name.
struct BackendName {
    template <typename Backend> static std::string GetName(int) {
        return std::is_same_v<Backend, CloudBackend> ? "CloudDatabase" : "Folder";
    }
};
TYPED_TEST_SUITE(ConvergenceTest, Backends, BackendName);

TYPED_TEST(ConvergenceTest, InstallationsSyncingThroughAnUnreliableBackendEndEqualAndLoseNoRevision) {
    if (this->IsSkipped())
        return;
    std::vector<unsigned> seeds = TypeParam::seeds();
    if (const QByteArray chosen = qgetenv(TypeParam::seedVariable()); !chosen.isEmpty())
        seeds = {chosen.toUInt()};
    for (const unsigned seed : seeds) {
        SCOPED_TRACE(std::string(TypeParam::seedVariable()) + "=" + std::to_string(seed));
        this->installations.clear();
        this->end();
        this->recorded.clear();
        this->storedSoFar.clear();
        this->runSeed(seed);
        if (this->HasFailure())
            break;
    }
}

} // namespace
} // namespace hortel::testing
