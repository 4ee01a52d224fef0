#include "core/folder-transport/FileSyncTool.h"
#include "core/folder-transport/FolderStores.h"

#include <QStringList>

#include <iostream>
#include <random>

// Installations of one vault make random edits, deletions and conflict resolutions and synchronise, each through
// its own replica of the synchronisation folder, while a file-sync tool carries files between the replicas late
// and in any order. Once everything has arrived everywhere and everyone has synchronised, all must hold
// byte-equal revision states, and no revision any of them ever recorded may be missing.
//
// HORTEL_FOLDER_CONVERGENCE_SEED=<number> runs that one seed instead of the fixed list.
namespace hortel::testing {
namespace {

constexpr unsigned fixedSeeds[] = {1, 2, 3, 4, 5, 6};
constexpr int stepsPerRun = 48;
constexpr int cleanRounds = 3;

using Random = std::mt19937;

int below(Random& random, int bound) {
    return std::uniform_int_distribution<int>(0, bound - 1)(random);
}

class FolderConvergenceTest : public FolderStoresFixture {
protected:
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
        for (const Installation& installation : installations) {
            if (const auto& state = installation.store->vault().syncState) {
                collect(state->entries, recorded, false);
                collect(state->folders, recorded, false);
            }
        }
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

    void step(Random& random, FileSyncTool& tool, QStringList& log) {
        const int index = below(random, int(installations.size()));
        VaultStore& store = *installations[std::size_t(index)].store;
        const auto note = [&](const QString& what) { log << QStringLiteral("mac-%1: %2").arg(index).arg(what); };
        clock->advance(1);
        store.setErrorMessage(std::nullopt);
        const QList<VaultEntry> entries = entriesByValue(store);
        switch (below(random, 10)) {
        case 0: {
            VaultEntry e = entry(QStringLiteral("Eintrag %1").arg(below(random, 1000)));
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
            note(QStringLiteral("synchronise"));
            EXPECT_TRUE(synchronise(store));
            EXPECT_TRUE(succeeded(store)) << store.syncStatus().toStdString();
            break;
        case 8:
        case 9:
            note(QStringLiteral("the tool delivers %1 copies").arg(tool.deliverSome()));
            return;
        }
        EXPECT_FALSE(store.errorMessage()) << store.errorMessage()->toStdString();
    }

    void runSeed(unsigned seed) {
        Random random(seed);
        const int count = 2 + int(seed % 2);
        QStringList log{QStringLiteral("seed %1: %2 installations").arg(seed).arg(count)};
        const VaultPayload payload = withRevisions({}, {entry(QStringLiteral("Mail")), entry(QStringLiteral("Bank"))});
        QStringList replicas;
        for (int i = 0; i < count; ++i) {
            replicas << temp.path() + QStringLiteral("/seed-%1/replica-%2").arg(seed).arg(i);
            install(payload, replicas.back());
        }
        FileSyncTool tool(replicas, random);

        for (int n = 0; n < stepsPerRun && !HasFailure(); ++n) {
            step(random, tool, log);
            noteRecorded();
        }
        for (int round = 0; round < cleanRounds && !HasFailure(); ++round) {
            for (Installation& installation : installations) {
                tool.drain();
                ASSERT_TRUE(synchronise(*installation.store));
                EXPECT_TRUE(succeeded(*installation.store)) << installation.store->syncStatus().toStdString();
                noteRecorded();
            }
        }
        if (!HasFailure()) {
            const VaultStore& first = *installations.front().store;
            ASSERT_TRUE(first.vault().syncState);
            for (const Installation& installation : installations) {
                SCOPED_TRACE(installation.vaultFile.toStdString());
                EXPECT_EQ(stateBytes(*installation.store), stateBytes(first)) << "the revision states differ";
                EXPECT_EQ(installation.store->vault().entries, first.vault().entries);
                EXPECT_EQ(installation.store->vault().syncOutbox, QList<SyncPendingFile>());
                EXPECT_EQ(hiddenItems(installation.syncFolder), QStringList());
            }
            QSet<QString> history;
            collect(first.vault().syncState->entries, history, true);
            collect(first.vault().syncState->folders, history, true);
            const QSet<QString> lost = recorded - history;
            EXPECT_TRUE(lost.isEmpty()) << lost.size() << " recorded revisions are missing";
        }
        if (HasFailure())
            std::cout << log.join(u'\n').toStdString() << std::endl;
    }

    QSet<QString> recorded;
};

TEST_F(FolderConvergenceTest, InstallationsSyncingThroughACopyingToolEndEqualAndLoseNoRevision) {
    std::vector<unsigned> seeds(std::begin(fixedSeeds), std::end(fixedSeeds));
    if (const QByteArray chosen = qgetenv("HORTEL_FOLDER_CONVERGENCE_SEED"); !chosen.isEmpty())
        seeds = {chosen.toUInt()};
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("HORTEL_FOLDER_CONVERGENCE_SEED=" + std::to_string(seed));
        installations.clear();
        recorded.clear();
        runSeed(seed);
        if (HasFailure())
            break;
    }
}

} // namespace
} // namespace hortel::testing
