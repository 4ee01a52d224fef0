/*
 * Each case builds a store over an in-memory sync folder or a scripted cloud transport and creates
 * a vault. It then writes the vault once, either at once or after a lock and unlock that starts a
 * later session. The test checks that the write changed the file and left the revision state
 * default. A further lock and unlock with the same password must give back the saved payload
 * without an error.
 */
#include "core/store/VaultStoreSynchronizationSupport.h"
#include "core/store/VaultStoreUnlockSupport.h"

#include "support/MemorySyncFolder.h"

namespace hortel::testing {
namespace {

// A new vault holds an empty revision state. Every write of it must leave a file that the same password opens
// again: the first synchronisation in the session that created it, and a save or a synchronisation in a later
// session.
class VaultStoreEmptyVaultTest : public AuthenticationFixture {
protected:
    enum class Backend { folder, cloud };
    enum class Write { firstSynchronisation, saveLater, synchronisationLater };

    // Discovery always reports the binding, and each exchange acknowledges every pending file by
    // name. A run therefore ends with nothing outstanding, which the status check in synchronise
    // expects.
    VaultStoreEmptyVaultTest() {
        cloud->answer = [] {
            SyncDiscovery discovery;
            discovery.backendBinding = syncBinding();
            return discovery;
        };
        cloud->exchangeAnswer = [](const SyncExchangeRequest& request) {
            SyncExchangeResult result;
            for (const SyncPendingFile& file : request.pending)
                result.acknowledged.insert(file.name);
            result.backendBinding = syncBinding();
            return result;
        };
    }

    // A cloud-backed store must be authorised for local creation before create. runPosted finishes
    // the queued creation work, so the file at vaultPath exists when the caller reads it.
    std::unique_ptr<VaultStore> createVault(Backend backend) {
        std::unique_ptr<VaultStore> store = makeSetupStore([&](VaultStore::Dependencies& d) {
            if (backend == Backend::cloud) {
                d.useCloudKit = true;
                d.cloudKitConfiguration = testCloudConfiguration();
                d.cloudKitTransport = cloud;
            } else {
                d.syncTransport = folder;
            }
        });
        if (backend == Backend::cloud)
            store->authorizeLocalCreation();
        store->create(password);
        scheduler->runPosted();
        return store;
    }

    // The first synchronisation of a cloud-database vault activates it before the run.
    void synchronise(VaultStore& store) {
        // The activation runs only while the vault carries no cloudKitSync. A store that already
        // has it goes straight to synchronizeNow.
        if (store.usesCloudKit() && !store.vault().cloudKitSync) {
            const auto activation = observe(store.activateCloudKitSync());
            ASSERT_TRUE(activation->done);
            ASSERT_EQ(activation->value, true) << store.syncStatus().toStdString();
        }
        const auto run = observe(store.synchronizeNow());
        ASSERT_TRUE(run->done);
        EXPECT_TRUE(store.syncStatus().startsWith(QStringLiteral("Lokal gespeichert · 0 ausstehend")))
            << store.syncStatus().toStdString();
    }

    // This is used both to begin a later session and to prove that the written file opens with the
    // same password. runPosted completes the unlock before state() is read.
    void relock(VaultStore& store) {
        store.lock();
        store.unlock(password);
        scheduler->runPosted();
    }

    std::shared_ptr<MemorySyncFolder> folder = std::make_shared<MemorySyncFolder>();
    std::shared_ptr<ScriptedSyncTransport> cloud = std::make_shared<ScriptedSyncTransport>();
};

TEST_F(VaultStoreEmptyVaultTest, EveryWriteOfANewVaultUnlocksAgain) {
    struct Case {
        const char* name;
        Backend backend;
        Write write;
    };
    const Case cases[] = {
        {"folder, first synchronisation", Backend::folder, Write::firstSynchronisation},
        {"folder, save in a later session", Backend::folder, Write::saveLater},
        {"folder, synchronisation in a later session", Backend::folder, Write::synchronisationLater},
        {"cloud database, first synchronisation", Backend::cloud, Write::firstSynchronisation},
        {"cloud database, save in a later session", Backend::cloud, Write::saveLater},
        {"cloud database, synchronisation in a later session", Backend::cloud, Write::synchronisationLater},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with no file at vaultPath, so each one creates its vault afresh.
        files.remove(vaultPath);
        const std::unique_ptr<VaultStore> store = createVault(c.backend);
        ASSERT_EQ(store->state(), VaultStore::State::unlocked)
            << store->errorMessage().value_or(QString()).toStdString();
        // These are the bytes from creation, kept so the check below can tell whether the write
        // changed the file.
        const QByteArray created = *files.file(vaultPath);
        if (c.write == Write::firstSynchronisation) {
            synchronise(*store);
        } else {
            relock(*store);
            ASSERT_EQ(store->state(), VaultStore::State::unlocked);
            if (c.write == Write::saveLater)
                store->save();
            else
                synchronise(*store);
            EXPECT_FALSE(store->errorMessage()) << store->errorMessage()->toStdString();
        }
        EXPECT_NE(*files.file(vaultPath), created) << "nothing was written";
        const VaultPayload saved = store->vault();
        // The write must leave the revision state equal to a default-constructed VaultSyncState.
        EXPECT_EQ(saved.syncState, VaultSyncState());

        relock(*store);
        EXPECT_EQ(store->state(), VaultStore::State::unlocked)
            << store->errorMessage().value_or(QString()).toStdString();
        EXPECT_FALSE(store->errorMessage());
        // Reopening from the file must yield exactly the payload held before the lock.
        EXPECT_EQ(store->vault(), saved);
    }
}

} // namespace
} // namespace hortel::testing
