/*
 * Runs whole vault stores against a database server the fixture controls. Installations of a vault
 * are activated and synchronised, then checked for convergence, checkpoint tokens, reactions to
 * account changes and server faults, two vaults sharing one zone, and a long catch-up. The helpers
 * read each store's vault, sync status and decoded checkpoint, while zoneRecords snapshots the
 * server's records to prove a failed run changed nothing. A failed synchronise is reported with
 * the store's status text.
 */
#include "core/cloudkit/CloudStores.h"

#include "cloudkit/CloudKitCipherError.h"
#include "cloudkit/CloudKitExchangeCheckpoint.h"
#include "sync-model/VaultSyncBackendError.h"

#include <QElapsedTimer>

#include <iostream>

namespace hortel::testing {
namespace {

class CloudKitStoresTest : public CloudStoresFixture {
protected:
    // Installations of one vault, the first one activated and its first files published, the others activated
    // on what the first one published.
    void installActivated(int count, const VaultPayload& payload) {
        for (int i = 0; i < count; ++i) {
            VaultStore& store = *install(payload).store;
            // ASSERT inside this void helper only returns from the helper, so callers check
            // HasFailure before using the installations.
            ASSERT_TRUE(activate(store)) << store.syncStatus().toStdString();
            ASSERT_TRUE(synchronise(store)) << store.syncStatus().toStdString();
        }
    }

    std::optional<QByteArray> tokenOf(const VaultStore& store) const {
        const auto& checkpoint = store.vault().cloudKitSync->checkpoint;
        // A store without a checkpoint yields nullopt; otherwise the token comes from the decoded
        // checkpoint.
        return checkpoint ? CloudKitExchangeCheckpoint::decode(*checkpoint).token : std::nullopt;
    }

    bool allSynchronise() {
        for (const Installation& installation : installations) {
            // Stops at the first store that fails and names its status, so later stores do not run
            // in a broken round.
            if (!synchronise(*installation.store)) {
                ADD_FAILURE() << installation.store->syncStatus().toStdString();
                return false;
            }
        }
        return true;
    }

    void expectConverged() {
        const VaultStore& first = *installations.front().store;
        for (const Installation& installation : installations) {
            // Every installation is compared with the first: same state bytes, same entries and an
            // empty outbox.
            EXPECT_EQ(stateBytes(*installation.store), stateBytes(first));
            EXPECT_EQ(installation.store->vault().entries, first.vault().entries);
            EXPECT_TRUE(installation.store->vault().cloudKitSync->pending.isEmpty());
        }
    }
};

TEST_F(CloudKitStoresTest, ThreeInstallationsConvergeAndAdvanceTheirCheckpoints) {
    installActivated(3, withRevisions({}, {entry(QStringLiteral("Mail"))}));
    ASSERT_FALSE(HasFailure());
    // The first installation adds Bank and the third adds Shop, both locally, before any exchange.
    VaultEntry bank = entry(QStringLiteral("Bank"));
    ASSERT_TRUE(installations[0].store->upsert(bank));
    VaultEntry shop = entry(QStringLiteral("Shop"));
    ASSERT_TRUE(installations[2].store->upsert(shop));
    // Tokens are taken before the rounds so the test can show that each one moved.
    std::vector<std::optional<QByteArray>> before;
    for (const Installation& installation : installations)
        before.push_back(tokenOf(*installation.store));
    // Two rounds are enough. In round one, installation 0 publishes Bank, 1 reads it, and 2 reads
    // it and publishes Shop; round two brings Shop to 0 and 1.
    for (int round = 0; round < 2; ++round)
        ASSERT_TRUE(allSynchronise());
    // Everything was read: each exchange of the last round found its feed at the end and left its token there.
    ASSERT_TRUE(allSynchronise());
    expectConverged();
    // The middle installation wrote nothing, yet it holds all three entries: Mail, Bank and Shop.
    EXPECT_EQ(installations[1].store->vault().entries.size(), 3);
    for (std::size_t i = 0; i < installations.size(); ++i) {
        EXPECT_NE(tokenOf(*installations[i].store), before[i]);
        // After the final round, each token equals the first installation's.
        EXPECT_EQ(tokenOf(*installations[i].store), tokenOf(*installations[0].store));
    }
}

TEST_F(CloudKitStoresTest, AnAccountChangeStopsSynchronisationAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the service file names another role", [this] { useNewAccount(); }},
        {"another server installation",
         [this] {
             // Gives the server a new installation id and the role's user a new record name, so
             // the same role meets what looks like another account.
             server->admin(QStringLiteral("UPDATE hortel_cloud.schema_info SET installation = gen_random_uuid()"));
             server->admin(QStringLiteral("UPDATE hortel_cloud.users SET record_name = '_' || "
                                          "replace(gen_random_uuid()::text, '-', '') WHERE owner = '%1'")
                               .arg(role));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installations.clear();
        // Each case starts from a new role and new installations, so one case's change does not
        // carry into the next.
        role = useNewAccount();
        installActivated(2, withRevisions({}, {entry(QStringLiteral("Mail"))}));
        ASSERT_FALSE(HasFailure());
        VaultStore& store = *installations[0].store;
        ASSERT_TRUE(store.upsert(entry(QStringLiteral("Bank"))));
        // The vault file and the zone are snapshotted before the change, to show that the failing
        // runs wrote nothing.
        const QByteArray vaultFile = readFile(installations[0].vaultFile);
        const QString zone = zoneRecords();
        c.change();
        // The client notices the change while it probes (its own accountChanged), later probes meet an account
        // other than the vault's (the backend's): either way nothing is exchanged.
        const QString prefix = QStringLiteral("Lokal verfügbar; CloudKit-Abgleich ausstehend: ");
        const QStringList stopped{prefix + CloudKitCipherError::accountChanged().message(),
                                  prefix + VaultSyncBackendError::accountChanged().message()};
        // Three attempts show the stop persists; each run may end with either message, depending
        // on which side noticed.
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_FALSE(synchronise(store));
            EXPECT_TRUE(stopped.contains(store.syncStatus())) << store.syncStatus().toStdString();
        }
        EXPECT_EQ(readFile(installations[0].vaultFile), vaultFile);
        EXPECT_EQ(zoneRecords(), zone);
        // The local Bank entry is still waiting in the outbox.
        EXPECT_EQ(store.vault().cloudKitSync->pending.size(), 1);
    }
}

TEST_F(CloudKitStoresTest, AServerThatGoesAwayDuringARunIsOutOfReachNotAnAccountChange) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        bool staysDown;
    };
    const Case cases[] = {
        {"the server restarts",
         [this] {
             server->stop();
             server->start();
         },
         false},
        {"an administrator ends the run's session",
         [this] {
             server->admin(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '%1'")
                               .arg(role));
         },
         false},
        {"the server crashes and recovers", [this] { server->crash(); }, false},
        {"the server goes down", [this] { server->stop(); }, true},
    };
    // Every fault, including a server that stays down, must end the run with the unavailable
    // message, never an account error.
    const QString outOfReach = QStringLiteral("Lokal verfügbar; CloudKit-Abgleich ausstehend: ") +
                               CloudKitCipherError::unavailable().message();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installations.clear();
        role = useNewAccount();
        installActivated(1, withRevisions({}, {entry(QStringLiteral("Mail"))}));
        ASSERT_FALSE(HasFailure());
        VaultStore& store = *installations[0].store;
        ASSERT_TRUE(store.upsert(entry(QStringLiteral("Bank"))));
        // The run's first read of the zone waits on a lock when the fault lands.
        server->holdInBackground(QStringLiteral("LOCK TABLE hortel_cloud.records IN ACCESS EXCLUSIVE MODE"));
        // observe leaves the run going in the background, so the test can wait for it to block on
        // the held lock and then land the fault mid-run.
        const auto run = observe(store.synchronizeNow());
        ASSERT_TRUE(server->waitsOnLock(role));
        c.fault();
        // Waits up to 120000 ms, that is two minutes, for the interrupted run to finish.
        ASSERT_TRUE(QTest::qWaitFor([&] { return run->done; }, 120000));
        EXPECT_EQ(store.syncStatus().toStdString(), outOfReach.toStdString());
        // A server that stays down fails the next run the same way until it is started again.
        if (c.staysDown) {
            EXPECT_FALSE(synchronise(store));
            EXPECT_EQ(store.syncStatus().toStdString(), outOfReach.toStdString());
            server->start();
        }
        // The lock is released only now, so the next run's reads go through.
        server->releaseHolders();
        // The account stood throughout: the next run publishes what waited.
        EXPECT_TRUE(synchronise(store)) << store.syncStatus().toStdString();
        EXPECT_TRUE(store.vault().cloudKitSync->pending.isEmpty());
    }
}

TEST_F(CloudKitStoresTest, TwoVaultsInOneZone) {
    // One vault takes the zone; a second vault activated beside it meanwhile cannot publish into it.
    Installation& first = install(withRevisions({}, {entry(QStringLiteral("Mail"))}));
    // Replacing the fixture's key before an install makes that installation another vault.
    // firstKey restores the fixture's key at the end.
    const SymmetricKey firstKey = key.copy();
    key = SymmetricKey::random();
    Installation& second = install(withRevisions({}, {entry(QStringLiteral("Fremd"))}));
    ASSERT_TRUE(activate(*first.store));
    // Both vaults activate before either publishes, so the zone is still free when the second one
    // activates.
    ASSERT_TRUE(activate(*second.store));
    ASSERT_TRUE(synchronise(*first.store));
    const QString zone = zoneRecords();
    EXPECT_FALSE(synchronise(*second.store));
    EXPECT_TRUE(second.store->syncStatus().endsWith(VaultSyncBackendError::foreignVault().message()))
        << second.store->syncStatus().toStdString();
    // The failed push left the zone exactly as the first vault made it.
    EXPECT_EQ(zoneRecords(), zone);

    // A third vault finds the zone taken when it activates.
    key = SymmetricKey::random();
    Installation& third = install(withRevisions({}, {}));
    EXPECT_FALSE(activate(*third.store));
    EXPECT_TRUE(third.store->syncStatus().endsWith(VaultSyncBackendError::foreignVault().message()))
        << third.store->syncStatus().toStdString();
    // A failed activation leaves the vault without CloudKit sync settings.
    EXPECT_FALSE(third.store->vault().cloudKitSync);
    EXPECT_EQ(zoneRecords(), zone);
    key = firstKey.copy();
}

TEST_F(CloudKitStoresTest, AReplicaFarBehindCatchesUp) {
    installActivated(2, withRevisions({}, {entry(QStringLiteral("Mail"))}));
    ASSERT_FALSE(HasFailure());
    VaultStore& writer = *installations[0].store;
    VaultStore& behind = *installations[1].store;
    ASSERT_TRUE(synchronise(behind));
    // 200 commits, each synchronised on its own, give the lagging replica a long feed to read.
    constexpr int commits = 200;
    for (int i = 0; i < commits; ++i) {
        VaultEntry added = entry(QStringLiteral("Eintrag %1").arg(i));
        ASSERT_TRUE(writer.upsert(added));
        ASSERT_TRUE(synchronise(writer)) << writer.syncStatus().toStdString();
    }
    QElapsedTimer timer;
    timer.start();
    int runs = 0;
    // One run may not read the whole feed. The loop repeats while the states differ or the status
    // still contains the marker text, and fails once runs reaches 200.
    do {
        ++runs;
        ASSERT_TRUE(synchronise(behind)) << behind.syncStatus().toStdString();
        ASSERT_LT(runs, 200) << "the replica does not catch up";
    } while (stateBytes(behind) != stateBytes(writer) ||
             behind.syncStatus().contains(QStringLiteral("weitere Dateien")));
    const qint64 elapsed = timer.elapsed();
    std::cout << "catch-up of " << commits << " commits: " << runs << " runs, " << elapsed << " ms" << std::endl;
    // Mail plus the 200 added entries gives 201.
    EXPECT_EQ(behind.vault().entries.size(), commits + 1);
    // The run count and the elapsed time are printed and recorded as test properties.
    RecordProperty("runs", runs);
    RecordProperty("milliseconds", int(elapsed));
}

} // namespace
} // namespace hortel::testing
