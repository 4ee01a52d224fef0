/*
 * Runs a randomised convergence test in which every choice comes from the one mt19937 engine in
 * Run, which UnreliableFolder also holds by reference. A seed therefore replays the same test only
 * while every draw keeps its place in the sequence. runSeed derives the start and the number of
 * installations from the seed, and start gives each installation the same vault file. step then
 * applies random actions, and noteSaved collects the head revision ids after each one. converge
 * ends the run with clean rounds, a comparison across installations and a reopen of each vault
 * file. All stores share one UnreliableFolder. Its answer and gate fields are set just before a
 * synchronizeNow call and reset afterwards.
 */
#include "core/store/VaultStoreSynchronizationSupport.h"
#include "core/store/VaultStoreUnlockSupport.h"

#include "support/GatedBackgroundExecutor.h"
#include "support/MemorySyncFolder.h"
#include "sync-model/VaultCloudClaimError.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <iostream>
#include <random>
#include <tuple>
#include <vector>

// Installations of one vault make random changes, lock, restart from their vault files and synchronise through
// one shared folder that now and then fails or answers only in part; now and then several synchronise at once
// while a running store is edited, locked or restarted. Once every installation has synchronised cleanly, all
// must hold the same revision state, and no revision that any of them ever saved may be lost.
//
// HORTEL_CONVERGENCE_SEED=<number> runs that one seed instead of the fixed list.
namespace hortel::testing {
namespace {

// Every start with two and with three installations, twice each.
constexpr unsigned fixedSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// Number of random steps per seed before converging; runSeed's loop also stops early at the first
// failure.
constexpr int stepsPerStoreRun = 64;
// Each pass synchronises every installation in list order, so anything a later installation
// publishes in one pass is fetched by earlier installations in the next pass.
constexpr int cleanStoreRounds = 3;

using Random = std::mt19937;

// Uniform draw in [0, bound - 1], so bound must be at least 1. Each call consumes engine output,
// so adding or reordering a draw anywhere changes every later choice of that seed.
int storeRandomBelow(Random& random, int bound) {
    return std::uniform_int_distribution<int>(0, bound - 1)(random);
}

// The shared folder: clean, failing before anything reached it, failing after the files were published, or
// answering in part (some files left for the next run, some publications not confirmed).
class UnreliableFolder final : public VaultSyncTransporting {
public:
    // drawAnswer converts draws 3, 4 and 5 with Answer(draw - 2), so clean must stay first and the
    // three failures must keep this order.
    enum class Answer { clean, failBefore, failAfterPublishing, partial };

    explicit UnreliableFolder(Random& random) : random_(random) {}

    // Discovery goes straight to the in-memory folder: it never fails, is never trimmed and never
    // waits at the gate.
    QCoro::Task<SyncDiscovery> discover(SyncAccessRequest request) override {
        return folder_.discover(std::move(request));
    }

    // Reads the answer once, optionally waits at the gate, then fails, forwards or trims.
    // failBefore throws before the inner folder sees the request. failAfterPublishing throws after
    // the inner folder has taken the files. partial forwards and then withholds part of the reply.
    QCoro::Task<SyncExchangeResult> exchange(SyncExchangeRequest request) override {
        // The answer of the moment the run asked.
        const Answer answer = this->answer;
        // answer is copied before this wait, so a run parked here keeps the answer it started with
        // even if the field changes before the gate opens.
        if (gate) {
            QCoro::Task<> waiting = gate->run([] {});
            co_await std::move(waiting);
        }
        if (answer == Answer::failBefore)
            throw VaultCloudClaimError::timedOut();
        // Only requests that got past failBefore are recorded. A name keeps its first index, and
        // size() gives 0, 1, 2, … in order of first offer.
        for (const SyncPendingFile& file : request.pending) {
            if (!publication_.contains(file.name))
                publication_.insert(file.name, publication_.size());
        }
        // Copied because the request is moved into the inner exchange and the pending names are
        // still needed for the acknowledgement draws.
        const QList<SyncPendingFile> pending = request.pending;
        QCoro::Task<SyncExchangeResult> exchanging = folder_.exchange(std::move(request));
        SyncExchangeResult result = co_await std::move(exchanging);
        // The files are already stored in the inner folder, yet the store gets no result; it has
        // to cope with a later exchange that finds them already there.
        if (answer == Answer::failAfterPublishing)
            throw VaultCloudClaimError::timedOut();
        if (answer == Answer::partial) {
            // In the order of publication: names hold random ids, and the seed must decide what arrives.
            std::stable_sort(result.files.begin(), result.files.end(), [&](const auto& a, const auto& b) {
                // A name never offered reads as 0 from value(), the same as the first offered
                // name; stable_sort keeps such ties in the inner folder's order.
                return publication_.value(a.name) < publication_.value(b.name);
            });
            QList<SyncPendingFile> delivered;
            for (const SyncPendingFile& file : result.files) {
                // Each file is kept with chance one half, one draw per file in sorted order.
                if (storeRandomBelow(random_, 2) == 0)
                    delivered.append(file);
            }
            // more is set whenever at least one file was withheld; with no files at all it stays
            // false.
            result.more = delivered.size() < result.files.size();
            result.files = delivered;
            for (const SyncPendingFile& file : pending) {
                // Each offered file loses its acknowledgement with chance one half, so a file can
                // sit in the inner folder while its store sees it as unconfirmed.
                if (storeRandomBelow(random_, 2) == 0)
                    result.acknowledged.remove(file.name);
            }
        }
        co_return result;
    }

    // Read once at the start of each exchange; callers set it immediately before synchronizeNow
    // and put it back to clean afterwards.
    Answer answer = Answer::clean;
    // While set, every exchange waits here until the test lets it go, so that runs overlap.
    std::shared_ptr<GatedBackgroundExecutor> gate;

private:
    // The run's engine, shared so that partial answers follow the seed too.
    Random& random_;
    MemorySyncFolder folder_;
    // The order in which file names were first offered.
    QHash<QString, qsizetype> publication_;
};

// Wording for the run log; returns an empty string for a value outside the enum.
QString answerName(UnreliableFolder::Answer answer) {
    switch (answer) {
    case UnreliableFolder::Answer::clean:
        return QStringLiteral("cleanly");
    case UnreliableFolder::Answer::failBefore:
        return QStringLiteral("with a failure before publishing");
    case UnreliableFolder::Answer::failAfterPublishing:
        return QStringLiteral("with a failure after publishing");
    case UnreliableFolder::Answer::partial:
        return QStringLiteral("in part");
    }
    return {};
}

// runSeed chooses the start with seed % 3.
enum class Start { created, filled, filledWithoutRevisions };

const char* startName(Start start) {
    switch (start) {
    case Start::created:
        return "a vault created by the first installation";
    case Start::filled:
        return "a filled vault with revisions";
    case Start::filledWithoutRevisions:
        return "a filled vault written before revisions";
    }
    return "";
}

class VaultStoreConvergenceTest : public AuthenticationFixture {
protected:
    // The store can be replaced by a fresh one over the same path on a restart, which destroys the
    // old store object.
    struct Installation {
        QString path;
        std::unique_ptr<VaultStore> store;
    };

    // One seeded run: the installations, the shared folder and everything they saved.
    struct Run {
        // random is declared before folder and is therefore constructed first, which matters
        // because the folder keeps a reference to it.
        explicit Run(unsigned seed) : random(seed), folder(std::make_shared<UnreliableFolder>(random)) {}

        Random random;
        std::shared_ptr<UnreliableFolder> folder;
        std::vector<Installation> installations;
        // Union of every head id seen after any step or clean synchronisation; converge requires
        // each to be in the final history.
        QSet<QString> savedRevisions;
        // Printed only when the seed failed.
        QStringList log;
    };

    // Every store of a run uses the same transport object, so the answer and gate fields affect
    // whichever store exchanges next.
    std::unique_ptr<VaultStore> storeAt(Run& run, const QString& path) {
        return makeAuthStore([&](VaultStore::Dependencies& d) {
            d.storageURL = path;
            d.syncTransport = run.folder;
        });
    }

    // Builds two folders and four entries; "Mail" has no folder. With revisions, one random writer
    // records the folders with counters 1 and 2 and the entries with 3 to 6, and project writes
    // them into the payload. Without revisions, the plain lists are returned.
    static VaultPayload filledPayload(bool withRevisions) {
        const Folder bank{.id = QUuid::createUuid(), .name = QStringLiteral("Bank")};
        const Folder travel{.id = QUuid::createUuid(), .name = QStringLiteral("Reisen")};
        QList<VaultEntry> entries;
        for (const auto& [title, folder] : {std::pair{"Girokonto", bank.id}, std::pair{"Depot", bank.id},
                                            std::pair{"Bahn", travel.id}, std::pair{"Mail", QUuid()}}) {
            VaultEntry e{.id = QUuid::createUuid(), .title = QString::fromUtf8(title)};
            if (!folder.isNull())
                e.folderID = folder;
            e.updatedAt = QDateTime(QDate(2023, 1, 1), QTime(8, 0), Qt::UTC);
            entries.append(e);
        }
        VaultPayload payload;
        if (!withRevisions) {
            payload.folders = {bank, travel};
            payload.entries = entries;
            return payload;
        }
        VaultSyncState state;
        // The ids here come from createUuid, not from the seed, which is why step orders items by
        // value rather than by id.
        const QUuid writer = QUuid::createUuid();
        quint64 counter = 0;
        for (const Folder& folder : {bank, travel})
            state.setFolder(folder.id, folder, {}, writer, ++counter);
        for (const VaultEntry& e : entries)
            state.setEntry(e.id, e, {}, writer, ++counter);
        VaultStore::project(state, payload);
        return payload;
    }

    // Every installation starts from the same vault file.
    void start(Run& run, unsigned seed, Start kind, int count) {
        // A per-seed base path keeps the vault files of different seeds apart within the one test.
        const QString base = QStringLiteral("/mem/convergence/%1/").arg(seed);
        for (int i = 0; i < count; ++i)
            run.installations.push_back({base + QStringLiteral("mac-%1/vault.json").arg(i), nullptr});
        QByteArray file;
        // For created, the first installation goes through setup and create, and its written file
        // is copied to the others. Otherwise the file is sealed directly from filledPayload.
        if (kind == Start::created) {
            Installation& first = run.installations.front();
            first.store = storeAt(run, first.path);
            VaultStoreTestAccess::setState(*first.store, VaultStore::State::setup);
            first.store->create(password);
            scheduler->runPosted();
            // An ASSERT here only leaves start; runSeed sees it through HasFailure, skips the
            // steps and converge, and prints the log.
            ASSERT_EQ(first.store->state(), VaultStore::State::unlocked);
            file = *files.file(first.path);
        } else {
            file = sealVault(password, filledPayload(kind == Start::filled), derivation.function()).bytes;
        }
        // Skips the installation that already created the vault.
        for (Installation& installation : run.installations) {
            if (installation.store)
                continue;
            files.put(installation.path, file);
            installation.store = storeAt(run, installation.path);
        }
    }

    // Unlocks with the password; an installation that cannot open its own file again has lost its vault.
    ::testing::AssertionResult unlock(Installation& installation) {
        // runPosted lets the unlock's posted work finish before the state is checked.
        installation.store->unlock(password);
        scheduler->runPosted();
        if (installation.store->state() == VaultStore::State::unlocked)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the installation's own vault file does not open again: "
               << installation.store->errorMessage().value_or(QStringLiteral("no message")).toStdString();
    }

    static ::testing::AssertionResult synchronise(Installation& installation, UnreliableFolder::Answer answer) {
        VaultStore& store = *installation.store;
        // observe records whether the synchronisation task finished; ended judges that record
        // against the answer.
        const auto run = observe(store.synchronizeNow());
        return ended(store, *run, answer);
    }

    // Whether the store's run ended as the folder's answer says it must.
    static ::testing::AssertionResult ended(const VaultStore& store, const TaskOutcome<void>& run,
                                            UnreliableFolder::Answer answer) {
        // A run that is still pending, for example one parked at the gate, counts as a fault here.
        if (!run.done)
            return ::testing::AssertionFailure() << "the run did not end";
        // clean and partial must both read as saved locally: a partial reply is an answer, not a
        // failure. failBefore and failAfterPublishing must not read that way.
        const bool answered = answer == UnreliableFolder::Answer::clean || answer == UnreliableFolder::Answer::partial;
        if (store.syncStatus().startsWith(QStringLiteral("Lokal gespeichert · ")) != answered)
            return ::testing::AssertionFailure() << (answered ? "the run failed: " : "a failed run reads as done: ")
                                                 << store.syncStatus().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Heads only; this is what counts as saved at the moment it is seen.
    template <typename T> static void collectHeads(const VaultSyncState::Registers<T>& registers, QSet<QString>& ids) {
        for (const auto& heads : registers)
            for (const auto& head : heads)
                ids.insert(head.id);
    }

    // Heads plus their ancestors, so a revision overwritten later still counts as kept if a newer
    // head names it as an ancestor.
    template <typename T>
    static void collectHistory(const VaultSyncState::Registers<T>& registers, QSet<QString>& ids) {
        for (const auto& heads : registers) {
            for (const auto& head : heads) {
                ids.insert(head.id);
                for (const QString& ancestor : head.ancestors)
                    ids.insert(ancestor);
            }
        }
    }

    // Skips locked stores and vaults without a sync state, because neither shows revisions to
    // collect.
    static void noteSaved(Run& run) {
        for (const Installation& installation : run.installations) {
            const VaultStore& store = *installation.store;
            if (store.state() != VaultStore::State::unlocked || !store.vault().syncState)
                continue;
            collectHeads(store.vault().syncState->entries, run.savedRevisions);
            collectHeads(store.vault().syncState->folders, run.savedRevisions);
        }
    }

    // An empty list returns nullopt without drawing, so later draws shift only when the list is
    // non-empty.
    template <typename T> static std::optional<T> pick(Random& random, const QList<T>& items) {
        if (items.isEmpty())
            return std::nullopt;
        return items[storeRandomBelow(random, int(items.size()))];
    }

    // Ids are random, so the order a vault lists its items in is not: a run picks among them in the order of
    // their stored values, which its seed decides.
    template <typename T, typename Key> static QList<T> byValue(const QList<T>& items, Key key) {
        std::vector<std::pair<decltype(key(items.front())), T>> keyed;
        for (const T& item : items)
            keyed.emplace_back(key(item), item);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<T> sorted;
        for (const auto& [ignored, item] : keyed)
            sorted.append(item);
        return sorted;
    }

    static QList<VaultEntry> entriesByValue(const VaultStore& store) {
        return byValue(store.vault().entries, [&](const VaultEntry& shown) {
            const VaultEntry stored = store.rawEntryForEditing(shown);
            // Sorts by the stored password, then the stored title, with the shown title breaking
            // ties.
            return std::tuple(stored.password, stored.title, shown.title);
        });
    }

    static QList<Folder> foldersByValue(const VaultStore& store) {
        return byValue(store.vault().folders, [&](const Folder& shown) {
            return std::pair(store.rawFolderForEditing(shown).name, shown.name);
        });
    }

    // Draws a base name, then a one-in-three chance of a suffix 0–99 (e.g. "Reisen 42"). Plain
    // names repeat often, so steps also create and rename folders to names already in use.
    static QString folderName(Random& random) {
        static const char* const names[] = {"Bank", "Reisen", "Arbeit", "Privat", "Schlüssel"};
        const QString name = QString::fromUtf8(names[storeRandomBelow(random, int(std::size(names)))]);
        return storeRandomBelow(random, 3) == 0 ? name + QStringLiteral(" %1").arg(storeRandomBelow(random, 100))
                                                : name;
    }

    static QLatin1StringView outcome(bool done) {
        return done ? QLatin1StringView("done") : QLatin1StringView("refused");
    }

    // One random step on one installation, noted in the run's log; faults are reported as test failures.
    void step(Run& run) {
        Random& random = run.random;
        const int index = storeRandomBelow(random, int(run.installations.size()));
        Installation& installation = run.installations[std::size_t(index)];
        VaultStore& store = *installation.store;
        const auto note = [&](const QString& what) { run.log << QStringLiteral("mac-%1: %2").arg(index).arg(what); };
        // Moves the fixture's clock forward one unit per step, so successive steps run at distinct
        // clock times.
        clock->advance(1);

        // A closed installation is opened first; the step goes on once it is open.
        if (store.state() != VaultStore::State::unlocked) {
            // Picking a locked installation costs an unlock and then still performs an action in
            // the same step.
            note(QStringLiteral("unlock"));
            const ::testing::AssertionResult opened = unlock(installation);
            EXPECT_TRUE(opened);
            if (!opened)
                return;
        }
        // Clears an earlier message so the check after the switch blames only this step's action.
        store.setErrorMessage(std::nullopt);
        const QList<Folder> folders = foldersByValue(store);
        const QList<VaultEntry> entries = entriesByValue(store);
        // Out of 18 draws: entry edits 4, synchronise 3, folder rename and conflict resolution 2
        // each, the rest 1 each.
        switch (storeRandomBelow(random, 18)) {
        case 0: {
            const QString name = folderName(random);
            note(QStringLiteral("create folder %1: %2").arg(name, outcome(store.createFolder(name))));
            break;
        }
        case 1:
        case 2:
            if (const std::optional<Folder> folder = pick(random, folders)) {
                const QString name = folderName(random);
                note(QStringLiteral("rename folder %1 to %2: %3")
                         .arg(folder->name, name, outcome(store.renameFolder(folder->id, name))));
            }
            break;
        case 3:
            if (const std::optional<Folder> folder = pick(random, folders))
                note(QStringLiteral("delete folder %1: %2").arg(folder->name, outcome(store.deleteFolder(folder->id))));
            break;
        case 4: {
            VaultEntry e{.id = QUuid::createUuid(),
                         .title = QStringLiteral("Eintrag %1").arg(storeRandomBelow(random, 1000))};
            e.kind = std::array{EntryKind::login, EntryKind::secret,
                                EntryKind::bankAccount}[std::size_t(storeRandomBelow(random, 3))];
            // The folder is picked first; the coin for placing the entry in it is drawn only if a
            // folder exists, because && short-circuits.
            if (const std::optional<Folder> folder = pick(random, folders); folder && storeRandomBelow(random, 2) == 0)
                e.folderID = folder->id;
            e.password = QStringLiteral("geheim-%1").arg(storeRandomBelow(random, 1000));
            note(QStringLiteral("add entry %1: %2").arg(e.title, outcome(store.upsert(e))));
            break;
        }
        case 5:
        case 6:
        case 7:
        case 8:
            if (const std::optional<VaultEntry> shown = pick(random, entries)) {
                // Starts from the stored entry, so only the password and possibly the title
                // change.
                VaultEntry edited = store.rawEntryForEditing(*shown);
                edited.password = QStringLiteral("neu-%1").arg(storeRandomBelow(random, 1000));
                if (storeRandomBelow(random, 2) == 0)
                    edited.title += QStringLiteral("+");
                note(QStringLiteral("edit entry %1: %2").arg(shown->title, outcome(store.upsert(edited))));
            }
            break;
        case 9:
            if (const std::optional<VaultEntry> shown = pick(random, entries))
                note(QStringLiteral("delete entry %1: %2").arg(shown->title, outcome(store.deleteEntry(*shown))));
            break;
        case 10:
        case 11:
            resolveSomeConflict(run, store, note);
            break;
        case 12:
        case 13:
        case 14: {
            const auto answer = drawAnswer(random);
            // Set for this single run and reset afterwards, so later exchanges by any store answer
            // cleanly.
            run.folder->answer = answer;
            note(QStringLiteral("synchronise, the folder answering ") + answerName(answer));
            EXPECT_TRUE(synchronise(installation, answer));
            run.folder->answer = UnreliableFolder::Answer::clean;
            break;
        }
        case 15:
            note(QStringLiteral("save"));
            store.save();
            break;
        case 16:
            // A lock, or a restart: a new store object over the same vault file. Either is opened again the next
            // time the installation is picked.
            if (storeRandomBelow(random, 2) == 0) {
                note(QStringLiteral("lock"));
                store.lock();
            } else {
                note(QStringLiteral("restart"));
                installation.store = storeAt(run, installation.path);
            }
            // Returns before the error check: after a restart, store still names the destroyed
            // store object.
            return;
        case 17:
            synchroniseTogether(run);
            // synchroniseTogether makes its own checks and may replace stores, so the shared check
            // below is skipped.
            return;
        }
        // Any action that left an error message is a test failure, even if the action itself
        // reported refused.
        EXPECT_FALSE(store.errorMessage()) << store.errorMessage()->toStdString();
    }

    // A draw of the folder's answer: clean as often as all failures together.
    static UnreliableFolder::Answer drawAnswer(Random& random) {
        const int draw = storeRandomBelow(random, 6);
        // For example, draws 0–2 give clean and 5 gives partial, so clean comes up half the time.
        return draw < 3 ? UnreliableFolder::Answer::clean : UnreliableFolder::Answer(draw - 2);
    }

    // Several installations synchronise at once: each run waits for the folder until the test lets it go, in the
    // order the runs began, and before each goes a running store may be edited, locked or restarted. A run whose
    // store was left alone ends as the folder answered it.
    void synchroniseTogether(Run& run) {
        Random& random = run.random;
        // Two or more, in an order the seed decides.
        QList<int> runners;
        // A Fisher–Yates shuffle of all indices using the run's engine.
        for (int index = 0; index < int(run.installations.size()); ++index)
            runners << index;
        for (qsizetype index = runners.size() - 1; index > 0; --index)
            runners.swapItemsAt(index, storeRandomBelow(random, int(index + 1)));
        // With two installations both always run; with three, it is three or two, each with chance
        // one half.
        while (runners.size() > 2 && storeRandomBelow(random, 2) == 0)
            runners.removeLast();
        QStringList names;
        QHash<int, UnreliableFolder::Answer> answers;
        for (const int index : runners) {
            Installation& installation = run.installations[std::size_t(index)];
            // A failed unlock returns before any run starts or the gate is set.
            if (installation.store->state() != VaultStore::State::unlocked) {
                const ::testing::AssertionResult opened = unlock(installation);
                EXPECT_TRUE(opened);
                if (!opened)
                    return;
            }
            installation.store->setErrorMessage(std::nullopt);
            answers.insert(index, drawAnswer(random));
            names << QStringLiteral("mac-%1 (%2)").arg(index).arg(answerName(answers[index]));
        }
        run.log << names.join(QStringLiteral(", ")) + QStringLiteral(" synchronise together");

        // The gate is set before any run begins, so each exchange parks at it. answer is set per
        // store just before its call, and this works because exchange copies answer before it
        // waits.
        const auto gate = std::make_shared<GatedBackgroundExecutor>();
        run.folder->gate = gate;
        QHash<int, std::shared_ptr<TaskOutcome<void>>> runs;
        for (const int index : runners) {
            run.folder->answer = answers[index];
            runs.insert(index, observe(run.installations[std::size_t(index)].store->synchronizeNow()));
        }
        run.folder->answer = UnreliableFolder::Answer::clean;
        QSet<int> disturbed;
        // One release per runner. Before each release, a coin flip may disturb a random runner,
        // which can be one already released or the same runner twice.
        for (qsizetype released = 0; released < runners.size(); ++released) {
            if (storeRandomBelow(random, 2) == 0) {
                const int index = runners[storeRandomBelow(random, int(runners.size()))];
                disturbed.insert(index);
                disturbRunning(run, index);
            }
            gate->releaseNext();
        }
        // Cleared so later exchanges don't wait at a gate nobody releases.
        run.folder->gate.reset();

        for (const int index : runners) {
            const VaultStore& store = *run.installations[std::size_t(index)].store;
            // A disturbed run is only required to end; its status is not judged, because after a
            // lock or restart the store at this index no longer matches the recorded run.
            if (disturbed.contains(index)) {
                EXPECT_TRUE(runs[index]->done) << "the run of mac-" << index << " did not end";
                continue;
            }
            EXPECT_TRUE(ended(store, *runs[index], answers[index])) << "mac-" << index;
            EXPECT_FALSE(store.errorMessage()) << store.errorMessage()->toStdString();
        }
    }

    // An edit, a lock or a restart of a store whose run may still wait for the folder.
    void disturbRunning(Run& run, int index) {
        Installation& installation = run.installations[std::size_t(index)];
        VaultStore& store = *installation.store;
        const auto note = [&](const QString& what) { run.log << QStringLiteral("mac-%1: %2").arg(index).arg(what); };
        // Edit, lock and restart are equally likely.
        switch (storeRandomBelow(run.random, 3)) {
        case 0: {
            const QList<VaultEntry> entries = entriesByValue(store);
            // An earlier disturbance in the same round may have left this store locked, and
            // editing is skipped then.
            if (store.state() != VaultStore::State::unlocked || entries.isEmpty()) {
                note(QStringLiteral("nothing to edit while running"));
                break;
            }
            VaultEntry edited = store.rawEntryForEditing(entries[storeRandomBelow(run.random, int(entries.size()))]);
            edited.password = QStringLiteral("laufend-%1").arg(storeRandomBelow(run.random, 1000));
            note(QStringLiteral("edit entry %1 while running: %2").arg(edited.title, outcome(store.upsert(edited))));
            break;
        }
        case 1:
            note(QStringLiteral("lock while running"));
            store.lock();
            break;
        default:
            note(QStringLiteral("restart while running"));
            installation.store = storeAt(run, installation.path);
            break;
        }
    }

    template <typename Note> static void resolveSomeConflict(Run& run, VaultStore& store, const Note& note) {
        // keepBoth has chance 1/3; deleting is drawn only when keepBoth is not set, giving 1/6
        // overall. The log shows both flags as 0 or 1.
        const bool keepBoth = storeRandomBelow(run.random, 3) == 0;
        const bool deleting = !keepBoth && storeRandomBelow(run.random, 4) == 0;
        const QString how = QStringLiteral(" (keep both %1, deleting %2): ").arg(int(keepBoth)).arg(int(deleting));
        // At most one conflict is resolved per call: the first entry in value order, or else the
        // first folder.
        for (const VaultEntry& e : entriesByValue(store)) {
            if (store.entryHasConflict(e.id)) {
                note(QStringLiteral("resolve entry ") + e.title + how +
                     outcome(store.resolveEntryConflict(store.shownEntryVariant(e).value(), keepBoth, deleting)));
                return;
            }
        }
        for (const Folder& folder : foldersByValue(store)) {
            if (store.folderHasConflict(folder.id)) {
                note(
                    QStringLiteral("resolve folder ") + folder.name + how +
                    outcome(store.resolveFolderConflict(store.shownFolderVariant(folder).value(), keepBoth, deleting)));
                return;
            }
        }
        note(QStringLiteral("no conflict to resolve"));
    }

    // Clean rounds until everything published has reached everyone, then the comparison.
    void converge(Run& run) {
        // Unlocks any locked installation, synchronises it cleanly and notes its heads after each
        // synchronisation.
        for (int round = 0; round < cleanStoreRounds; ++round) {
            for (Installation& installation : run.installations) {
                if (installation.store->state() != VaultStore::State::unlocked) {
                    ASSERT_TRUE(unlock(installation));
                }
                ASSERT_TRUE(synchronise(installation, UnreliableFolder::Answer::clean));
                noteSaved(run);
            }
        }

        // The first installation is the reference every other installation is compared with.
        const VaultPayload& first = run.installations.front().store->vault();
        ASSERT_TRUE(first.syncState);
        for (const Installation& installation : run.installations) {
            SCOPED_TRACE(installation.path.toStdString());
            const VaultPayload& vault = installation.store->vault();
            EXPECT_TRUE(vault.syncState == first.syncState) << "the revision states differ";
            EXPECT_EQ(vault.entries, first.entries);
            EXPECT_EQ(vault.folders, first.folders);
            // An empty outbox means nothing is left waiting to be published.
            EXPECT_EQ(vault.syncOutbox, QList<SyncPendingFile>());
        }

        QSet<QString> history;
        collectHistory(first.syncState->entries, history);
        collectHistory(first.syncState->folders, history);
        // Ids saved at some point but missing from both the final heads and their ancestors. A
        // head seen at one step and overwritten later must show up as an ancestor.
        const QSet<QString> lost = run.savedRevisions - history;
        // gtest streams this message only on failure, so cbegin() is dereferenced only when lost
        // is non-empty.
        EXPECT_TRUE(lost.isEmpty()) << lost.size() << " saved revisions are missing, among them "
                                    << lost.cbegin()->toStdString();

        // Each vault file opens again to what its installation holds.
        for (Installation& installation : run.installations) {
            // Copied before the store is replaced; the fresh store must unlock the same file to an
            // equal payload.
            const VaultPayload before = installation.store->vault();
            installation.store = storeAt(run, installation.path);
            ASSERT_TRUE(unlock(installation));
            EXPECT_EQ(installation.store->vault(), before);
        }
    }

    void runSeed(unsigned seed) {
        Run run(seed);
        // For example, seed 1 gives a filled vault with three installations, seed 2 a vault
        // without revisions and two installations, and seed 3 a created vault and three
        // installations.
        const Start kind = std::array{Start::created, Start::filled, Start::filledWithoutRevisions}[seed % 3];
        const int count = 2 + int(seed % 2);
        run.log << QStringLiteral("seed %1: %2 installations from %3").arg(seed).arg(count).arg(startName(kind));
        start(run, seed, kind, count);
        // The first fault ends the run: later steps would only repeat it.
        for (int n = 0; n < stepsPerStoreRun && !HasFailure(); ++n) {
            step(run);
            // Heads are collected after every step, so revisions that a later step overwrites are
            // recorded too.
            noteSaved(run);
        }
        if (!HasFailure())
            converge(run);
        if (HasFailure())
            std::cout << run.log.join(QLatin1Char('\n')).toStdString() << std::endl;
    }
};

TEST_F(VaultStoreConvergenceTest, InstallationsThatMeetAtRandomEndInTheSameStateAndLoseNoRevision) {
    std::vector<unsigned> seeds(std::begin(fixedSeeds), std::end(fixedSeeds));
    // toUInt yields 0 for a value that isn't a number, and that runs seed 0: a created vault with
    // two installations.
    if (const QByteArray chosen = qgetenv("HORTEL_CONVERGENCE_SEED"); !chosen.isEmpty())
        seeds = {chosen.toUInt()};
    for (const unsigned seed : seeds) {
        // Puts the variable assignment into each failure message so the failing seed can be rerun
        // directly.
        SCOPED_TRACE("HORTEL_CONVERGENCE_SEED=" + std::to_string(seed));
        runSeed(seed);
        // Stops at the first failing seed so its log is the last one printed.
        if (HasFailure())
            break;
    }
}

} // namespace
} // namespace hortel::testing
