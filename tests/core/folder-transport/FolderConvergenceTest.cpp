#include "core/cloudkit/CloudStartupCut.h"
#include "core/cloudkit/CloudStores.h"
#include "core/folder-transport/FileSyncTool.h"
#include "core/folder-transport/FolderStores.h"

#include "cloudkit/CloudKitCipherError.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelopeValidation.h"
#include "support/GatedBackgroundExecutor.h"
#include "sync-model/VaultSyncBackendError.h"

#include <QDirIterator>
#include <QStringList>
#include <QTimer>

#include <iostream>
#include <random>
#include <string>
#include <type_traits>

// Installations of one vault make random edits, deletions and conflict resolutions, lock, restart from their
// vault files and synchronise, several at the same moment, through one backend that misbehaves as it would in
// use, also while the runs are under way: the folder, each installation through its own replica while a
// file-sync tool carries files between the replicas late and in any order; the cloud database, whose sessions
// are ended, whose server restarts, crashes or goes down for a moment, drops connections during start-up, and
// whose change tokens expire. A running store is edited or locked now and then. Once everything has arrived
// everywhere and everyone has synchronised, all must hold byte-equal revision states, no revision any of them
// ever recorded may be missing, and nothing stored in the folder or the zone may ever have changed. The account
// behind the cloud database never changes, so no run may report that it did.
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

// In an order the seed decides, whatever the standard library's shuffle does.
template <typename T> void shuffled(QList<T>& items, Random& random) {
    for (qsizetype index = items.size() - 1; index > 0; --index)
        items.swapItemsAt(index, below(random, int(index + 1)));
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

// Something that befalls the backend or a store; landing it returns what the log adds to its name.
struct Fault {
    QString name;
    std::function<QString()> land;
    // The installation whose run it disturbs (an edit or a lock of its store), if any.
    int store = -1;
};

// Faults waiting for a moment of an installation's run; what a moment is, is the backend's.
class Moments {
public:
    void add(int installation, int moment, Fault fault) {
        waiting_.push_back({installation, moment, std::move(fault)});
    }

    QList<Fault> take(int installation, int moment) {
        QList<Fault> due;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->installation == installation && it->moment == moment) {
                due.append(std::move(it->fault));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
        return due;
    }

    QList<Fault> takeAll() {
        QList<Fault> all;
        for (Waiting& waiting : waiting_)
            all.append(std::move(waiting.fault));
        waiting_.clear();
        return all;
    }

private:
    struct Waiting {
        int installation;
        int moment;
        Fault fault;
    };
    std::vector<Waiting> waiting_;
};

// Lands faults, noting where: during whose run, or after the runs.
using Land = std::function<void(QList<Fault>, const QString& where)>;
using Outcomes = QHash<int, std::shared_ptr<TaskOutcome<void>>>;

bool allDone(const Outcomes& outcomes) {
    return std::all_of(outcomes.cbegin(), outcomes.cend(), [](const auto& outcome) { return outcome->done; });
}

// The folder: each installation reaches its own replica; the tool copies between replicas late and in any order.
// Each transport's file jobs wait on a queue of their own until the test lets them go, so that runs overlap.
class FolderBackend : public FolderStoresFixture {
protected:
    static const char* seedVariable() { return "HORTEL_FOLDER_CONVERGENCE_SEED"; }
    static std::vector<unsigned> seeds() { return {1, 2, 3, 4, 5, 6}; }
    // Moment 0: the run waits for its file job; moment n: the job claims its n-th file.
    static constexpr int moments = 4;
    // A folder run fails only when its store was edited or locked while it ran.
    static bool mayFail() { return false; }

    void begin(unsigned seed, int count, const VaultPayload& payload, Random& random) {
        for (int i = 0; i < count; ++i) {
            replicas << temp.path() + QStringLiteral("/seed-%1/replica-%2").arg(seed).arg(i);
            queues.push_back(std::make_shared<GatedBackgroundExecutor>());
            install(payload, replicas.back(), queues.back());
        }
        tool = std::make_unique<FileSyncTool>(replicas, random);
    }

    void end() {
        tool.reset();
        replicas.clear();
        queues.clear();
    }

    std::unique_ptr<VaultStore> restarted(int index) { return storeFor(installations[std::size_t(index)]); }

    // One run of the installation to its end, its file job let go at once.
    bool finishRun(int index) {
        VaultStore& store = *installations[std::size_t(index)].store;
        const auto outcome = observe(store.synchronizeNow());
        queues[std::size_t(index)]->releaseAll();
        return outcome->done && !outcome->error && succeeded(store);
    }

    Fault disturbance(Random&) {
        return Fault{QStringLiteral("the tool delivers copies"),
                     [this] { return QStringLiteral(": %1").arg(tool->deliverSome()); }};
    }

    void arm(Moments&, Land) {}
    void disarm() {}
    QString recover() { return QString(); }

    // Lets the runs' file jobs go one after the other in an order the seed decides; the faults of a run land
    // before its job goes and while it claims its files, as the transport's thread would meet them.
    void drive(QList<int> runners, const Outcomes&, Moments& moments, const Land& land, Random& random) {
        shuffled(runners, random);
        for (const int index : runners) {
            land(moments.take(index, 0), QStringLiteral("while mac-%1's run waits for its file job").arg(index));
            int claims = 0;
            const std::shared_ptr<Stall>& stall = installations[std::size_t(index)].folder->stall;
            *stall = [&, index](const QString&) {
                ++claims;
                land(moments.take(index, claims),
                     QStringLiteral("as mac-%1's run claims file %2").arg(index).arg(claims));
                return 0.0;
            };
            queues[std::size_t(index)]->releaseAll();
            *stall = Stall();
        }
        for (const auto& queue : queues)
            EXPECT_EQ(queue->heldCount(), 0) << "a file job nobody runs";
    }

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
    std::vector<std::shared_ptr<GatedBackgroundExecutor>> queues;
    std::unique_ptr<FileSyncTool> tool;
};

// The cloud database: every installation through its own transport to one account's zone on the throwaway
// server, reached over TLS through a front as through a pooler. Its runs talk to the server at the same time from
// their clients' threads; faults land on the test's thread while a client operation is under way.
class CloudBackend : public CloudStoresFixture {
protected:
    static const char* seedVariable() { return "HORTEL_CLOUD_CONVERGENCE_SEED"; }
    static std::vector<unsigned> seeds() { return {1, 2, 3}; }
    // Moment n: the run's client operation n (from 0) begins.
    static constexpr int moments = 6;
    // A run that meets a fault may fail; the outbox stays for the next.
    static bool mayFail() { return true; }

    void begin(unsigned, int count, const VaultPayload& payload, Random&) {
        role = useNewAccount();
        // While the server is down, the front takes each connection and ends it at once.
        front_ = std::make_unique<LoopbackTcpServer>(server->tcpPort());
        server->replaceService(productService(), server->tcpServiceEntry(role, front_->port()));
        begun_.assign(std::size_t(count), 0);
        for (int i = 0; i < count; ++i) {
            VaultStore& store = *install(payload, [this, i] { operationBegan(i); }).store;
            ASSERT_TRUE(activate(store)) << store.syncStatus().toStdString();
            ASSERT_TRUE(CloudStoresFixture::synchronise(store)) << store.syncStatus().toStdString();
        }
    }

    void end() {}

    std::unique_ptr<VaultStore> restarted(int index) {
        const Installation& installation = installations[std::size_t(index)];
        return storeAt(installation.vaultFile, installation.began);
    }

    bool finishRun(int index) { return CloudStoresFixture::synchronise(*installations[std::size_t(index)].store); }

    // What the server meets; all choices are made here, from the seed, none when the fault lands.
    Fault disturbance(Random& random) {
        switch (below(random, 10)) {
        case 0:
            return Fault{QStringLiteral("the server restarts"), [this] {
                             if (!serverDown_)
                                 server->stop();
                             serverDown_ = false;
                             server->start();
                             return QString();
                         }};
        case 1:
            return Fault{QStringLiteral("the server crashes and recovers"), [this]() -> QString {
                             if (serverDown_)
                                 return QStringLiteral(" (it is down)");
                             server->crash();
                             return QString();
                         }};
        case 2: {
            // Back once the runs have begun that many more client operations against it, or after the runs.
            const int operations = 1 + below(random, 4);
            return Fault{QStringLiteral("the server goes down"), [this, operations]() -> QString {
                             if (serverDown_)
                                 return QStringLiteral(" (it is down)");
                             server->stop();
                             serverDown_ = true;
                             downFor_ = operations;
                             return QStringLiteral(" for %1 client operations").arg(operations);
                         }};
        }
        case 3:
        case 4:
            // Every token handed out so far expires; a replica behind reads the zone again from its beginning.
            return serverFault(QStringLiteral("the zone is compacted"),
                               QStringLiteral("UPDATE hortel_cloud.zones SET compaction_floor = (SELECT "
                                              "max(change_sequence) FROM hortel_cloud.records WHERE owner = '%1') "
                                              "WHERE owner = '%1'")
                                   .arg(role));
        case 5:
            return serverFault(QStringLiteral("the zone's incarnation changes"),
                               QStringLiteral("UPDATE hortel_cloud.zones SET incarnation = gen_random_uuid() "
                                              "WHERE owner = '%1'")
                                   .arg(role));
        case 6: {
            // A restart as clients connect: the sessions end, and the next connections are taken and ended
            // during start-up without a word, as by a server in a fast shutdown or recovering from a crash.
            const int connections = 1 + below(random, 3);
            const auto where = CloudStartupCut(below(random, 4));
            return Fault{QStringLiteral("the server restarts as clients connect"),
                         [this, connections, where]() -> QString {
                             front_->cutConnections(cloudStartupCut(where), connections);
                             if (!serverDown_)
                                 server->admin(QStringLiteral("SELECT pg_terminate_backend(pid) FROM "
                                                              "pg_stat_activity WHERE usename = '%1'")
                                                   .arg(role));
                             return QStringLiteral(": the next %1 connections end %2")
                                 .arg(connections)
                                 .arg(cloudStartupCutName(where));
                         }};
        }
        default:
            // Mid-statement when a run is under way: the client works on a thread of its own.
            return serverFault(
                QStringLiteral("the account's sessions are ended"),
                QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '%1'")
                    .arg(role));
        }
    }

    Fault serverFault(const QString& name, const QString& sql) {
        return Fault{name, [this, sql]() -> QString {
                         if (serverDown_)
                             return QStringLiteral(" (the server is down)");
                         server->admin(sql);
                         return QString();
                     }};
    }

    void arm(Moments& moments, Land land) {
        moments_ = &moments;
        land_ = std::move(land);
        std::fill(begun_.begin(), begun_.end(), 0);
    }

    // A fault due lands once the test's thread is free again, while the operation runs on the client's thread.
    void operationBegan(int index) {
        if (serverDown_ && downFor_ > 0 && --downFor_ == 0)
            post({Fault{QStringLiteral("the server comes back"), [this] { return comeBack(); }}},
                 QStringLiteral("as mac-%1's run begins a client operation").arg(index));
        if (!moments_)
            return;
        const int moment = begun_[std::size_t(index)]++;
        post(moments_->take(index, moment),
             QStringLiteral("as mac-%1's run begins client operation %2").arg(index).arg(moment));
    }

    void post(QList<Fault> faults, const QString& where) {
        if (faults.isEmpty() || !land_)
            return;
        ++posted_;
        QTimer::singleShot(0, [this, faults = std::move(faults), where] {
            land_(faults, where);
            --posted_;
        });
    }

    QString comeBack() {
        if (serverDown_)
            server->start();
        serverDown_ = false;
        return QString();
    }

    void drive(const QList<int>&, const Outcomes& outcomes, Moments&, const Land&, Random&) {
        if (!QTest::qWaitFor([&] { return posted_ == 0 && allDone(outcomes); }, 180000))
            ADD_FAILURE() << "the runs never ended";
    }

    void disarm() {
        moments_ = nullptr;
        land_ = {};
    }

    // A server still down comes back.
    QString recover() {
        if (!serverDown_)
            return QString();
        comeBack();
        return QStringLiteral("the server comes back");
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

    void TearDown() override {
        if (server && serverDown_)
            comeBack();
        CloudStoresFixture::TearDown();
    }

private:
    // Client operations each installation's run has begun since the runs began.
    std::vector<int> begun_;
    Moments* moments_ = nullptr;
    Land land_;
    int posted_ = 0;
    bool serverDown_ = false;
    int downFor_ = 0;
    std::unique_ptr<LoopbackTcpServer> front_;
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

    Installation& installationAt(int index) { return this->installations[std::size_t(index)]; }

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

    // An edit or a lock of a running store.
    Fault storeFault(int index, Random& random) {
        if (below(random, 2) == 0)
            return Fault{QStringLiteral("mac-%1 is locked").arg(index),
                         [this, index] {
                             installationAt(index).store->lock();
                             return QString();
                         },
                         index};
        const int pick = below(random, 1000);
        return Fault{QStringLiteral("mac-%1 is edited").arg(index),
                     [this, index, pick]() -> QString {
                         VaultStore& store = *installationAt(index).store;
                         const QList<VaultEntry> entries = entriesByValue(store);
                         if (store.state() != VaultStore::State::unlocked || entries.isEmpty())
                             return QStringLiteral(": nothing to edit");
                         VaultEntry edited = store.rawEntryForEditing(entries[pick % entries.size()]);
                         edited.password = QStringLiteral("laufend-%1").arg(pick);
                         return QStringLiteral(": ") + edited.title + (store.upsert(edited) ? u'+' : u'-');
                     },
                     index};
    }

    // Texts of an account that changed or cannot be used: the account behind the backend never changes here.
    static bool blamesTheAccount(const QString& status) {
        for (const QString& text :
             {CloudKitCipherError::accountChanged().message(), CloudKitCipherError::accountUnavailable().message(),
              VaultSyncBackendError::accountChanged().message(),
              VaultSyncBackendError::accountUnavailable().message()}) {
            if (status.contains(text))
                return true;
        }
        return false;
    }

    // Some installations synchronise at the same moment while faults land during their runs (or after them,
    // when a run ended before its moment came).
    void runTogether(Random& random, QStringList& log) {
        const int count = int(this->installations.size());
        QList<int> runners;
        for (int index = 0; index < count; ++index) {
            if (below(random, 2) == 0)
                runners << index;
        }
        if (runners.isEmpty())
            runners << below(random, count);
        shuffled(runners, random);
        Moments moments;
        QStringList planned;
        for (int fault = below(random, 3); fault > 0; --fault) {
            const int target = runners[below(random, int(runners.size()))];
            const int moment = below(random, Backend::moments);
            moments.add(target, moment, below(random, 3) == 0 ? storeFault(target, random) : this->disturbance(random));
        }
        QStringList names;
        for (const int index : runners) {
            names << QStringLiteral("mac-%1").arg(index);
            Installation& running = installationAt(index);
            if (running.store->state() != VaultStore::State::unlocked)
                reopen(running);
            running.store->setErrorMessage(std::nullopt);
        }
        log << names.join(QStringLiteral(", ")) +
                   (runners.size() == 1 ? QStringLiteral(" synchronises") : QStringLiteral(" synchronise together"));

        QSet<int> disturbed;
        const Land land = [&](QList<Fault> faults, const QString& where) {
            for (const Fault& fault : faults) {
                const QString result = fault.land();
                log << fault.name + result + u' ' + where;
                if (fault.store >= 0)
                    disturbed.insert(fault.store);
            }
        };
        this->arm(moments, land);
        Outcomes outcomes;
        for (const int index : runners)
            outcomes.insert(index, observe(installationAt(index).store->synchronizeNow()));
        this->drive(runners, outcomes, moments, land, random);
        this->disarm();

        for (const int index : runners) {
            const VaultStore& store = *installationAt(index).store;
            const bool done = outcomes[index]->done && !outcomes[index]->error && this->succeeded(store);
            log << QStringLiteral("mac-%1's run: ").arg(index) + store.syncStatus();
            EXPECT_TRUE(outcomes[index]->done) << "the run of mac-" << index << " never ended";
            if (!Backend::mayFail() && !disturbed.contains(index)) {
                EXPECT_TRUE(done) << store.syncStatus().toStdString();
            }
            EXPECT_FALSE(blamesTheAccount(store.syncStatus())) << store.syncStatus().toStdString();
            if (store.state() == VaultStore::State::unlocked) {
                EXPECT_FALSE(store.errorMessage()) << store.errorMessage()->toStdString();
            }
        }
        land(moments.takeAll(), QStringLiteral("after the runs"));
        if (const QString recovered = this->recover(); !recovered.isEmpty())
            log << recovered;
    }

    void step(Random& random, QStringList& log) {
        const int index = below(random, int(this->installations.size()));
        Installation& picked = installationAt(index);
        const auto note = [&](const QString& what) { log << QStringLiteral("mac-%1: %2").arg(index).arg(what); };
        this->clock->advance(1);
        if (picked.store->state() != VaultStore::State::unlocked) {
            note(QStringLiteral("unlock"));
            reopen(picked);
        }
        VaultStore& store = *picked.store;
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
        case 7:
        case 8:
            runTogether(random, log);
            return;
        case 9:
            note(QStringLiteral("lock"));
            store.lock();
            return;
        case 10:
            note(QStringLiteral("restart from the vault file"));
            picked.store = this->restarted(index);
            reopen(picked);
            return;
        case 11:
        case 12:
        case 13: {
            // Between runs; a server that went down is back before the next step.
            const Fault fault = this->disturbance(random);
            log << fault.name + fault.land();
            if (const QString recovered = this->recover(); !recovered.isEmpty())
                log << recovered;
            return;
        }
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
            for (int index = 0; index < count; ++index) {
                Installation& installation = this->installationAt(index);
                this->settle();
                if (installation.store->state() != VaultStore::State::unlocked)
                    reopen(installation);
                // A replica far behind may need several runs before it has read everything.
                bool done = false;
                for (int run = 0; run < 100 && !done; ++run) {
                    done = this->finishRun(index) &&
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
