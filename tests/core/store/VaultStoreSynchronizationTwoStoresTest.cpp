/*
 * Checks that two stores holding one vault, each with its own vault file, end up with the same
 * entries and sync state after exchanging changes only through a shared in-memory folder. Each
 * `synchronizeNow` run sends the store's pending changes to the folder and merges what the other
 * store left there. The plain fixture runs background work the default way. The gated subclass
 * holds the first store's background tasks, so a test can save an edit while a received commit is
 * being merged.
 */
#include "core/store/VaultStoreSynchronizationSupport.h"

#include "support/GatedBackgroundExecutor.h"
#include "support/MemorySyncFolder.h"

namespace hortel::testing {
namespace {

// Two installations of one vault, each with its own vault file, meeting only in a shared folder.
class VaultStoreSynchronizationTwoStoresTest : public SyncRunFixture {
protected:
    // The gate is installed only when a derived fixture set it before `SetUp`. The second store
    // never gets it, so only the first store's background work can be held.
    void SetUp() override {
        const VaultPayload payload = withRevisions({}, {entry(QStringLiteral("Mail"))});
        const auto viaFolder = [this](VaultStore::Dependencies& d) { d.syncTransport = shared; };
        openVault(payload, [&](VaultStore::Dependencies& d) {
            viaFolder(d);
            if (gate)
                d.backgroundExecutor = gate;
        });
        other = makeStore([&](VaultStore::Dependencies& d) {
            viaFolder(d);
            d.storageURL = otherPath;
        });
        // The second store's file gets the same sealed bytes, and its session opens with the
        // fixture key. Both stores therefore start from one payload under one key.
        const QByteArray bytes = sealedVaultFile(payload);
        files.put(otherPath, bytes);
        VaultStoreTestAccess::openSession(*other, key, payload, bytes);
    }

    // The run must already be done when `synchronizeNow` returns its outcome. With the gate set,
    // this helper is only usable on the second store.
    static void run(VaultStore& s) {
        const auto outcome = observe(s.synchronizeNow());
        ASSERT_TRUE(outcome->done);
    }

    // Edits a copy of the front entry and saves it with `upsert`. After `SetUp` that entry is the
    // single "Mail".
    static bool rename(VaultStore& s, const QString& title) {
        VaultEntry shown = s.vault().entries.front();
        shown.title = title;
        return s.upsert(shown);
    }

    void expectSameVault() const {
        EXPECT_EQ(store->vault().syncState, other->vault().syncState);
        EXPECT_EQ(store->vault().entries, other->vault().entries);
    }

    std::shared_ptr<MemorySyncFolder> shared = std::make_shared<MemorySyncFolder>();
    // Set before SetUp: the first store's background work then waits for the test.
    std::shared_ptr<GatedBackgroundExecutor> gate;
    const QString otherPath = QStringLiteral("/mem/app/other/vault.json");
    std::unique_ptr<VaultStore> other;
};

TEST_F(VaultStoreSynchronizationTwoStoresTest, EditsWhileApartBecomeVariantsAndAResolutionReachesBoth) {
    ASSERT_TRUE(rename(*store, QStringLiteral("Mail privat")));
    ASSERT_TRUE(rename(*other, QStringLiteral("Mail Arbeit")));

    // The first run sends one rename. The second run receives it and sends the other rename. The
    // third run brings that one back, so each store has seen both edits, kept as two variants of
    // one entry.
    run(*store);
    run(*other);
    run(*store);
    ASSERT_EQ(store->vault().entries.size(), 2);
    expectSameVault();
    EXPECT_TRUE(store->entryHasConflict(store->vault().entries.front().id));
    EXPECT_TRUE(store->syncStatus().contains(QStringLiteral(" · 1 Konflikte: ")));
    EXPECT_TRUE(other->syncStatus().contains(QStringLiteral(" · 1 Konflikte: ")));

    // Resolving to the variant this store shows becomes a change of its own. The next two runs
    // carry it to the other store, which leaves one entry and empty outboxes on both.
    ASSERT_TRUE(store->resolveEntryConflict(*store->shownEntryVariant(store->vault().entries.front())));
    run(*store);
    run(*other);
    ASSERT_EQ(other->vault().entries.size(), 1);
    expectSameVault();
    EXPECT_FALSE(other->entryHasConflict(other->vault().entries.front().id));
    EXPECT_EQ(store->vault().syncOutbox, QList<SyncPendingFile>());
    EXPECT_EQ(other->vault().syncOutbox, QList<SyncPendingFile>());
}

class VaultStoreSynchronizationTwoStoresGatedTest : public VaultStoreSynchronizationTwoStoresTest {
protected:
    // The gate is set in the constructor because the test framework constructs the fixture before
    // it calls `SetUp`.
    VaultStoreSynchronizationTwoStoresGatedTest() { gate = std::make_shared<GatedBackgroundExecutor>(); }
};

TEST_F(VaultStoreSynchronizationTwoStoresGatedTest, AnEditSavedWhileReceivedFilesAreMergedStaysOnBothStores) {
    VaultEntry added = entry(QStringLiteral("Bank"));
    ASSERT_TRUE(other->upsert(added));
    run(*other);

    const auto outcome = observe(store->synchronizeNow());
    // The one held task opens and merges the commit sent by the other store.
    ASSERT_EQ(gate->heldCount(), 1);
    // Saved while the other store's commit is opened and merged away from the GUI thread.
    ASSERT_TRUE(rename(*store, QStringLiteral("Mail privat")));
    ASSERT_TRUE(gate->releaseNext());
    // The merge was made on the state before the edit; it is joined into the state after it.
    ASSERT_EQ(gate->heldCount(), 1);
    // This second held task joins the merged result into the state that already holds the rename.
    ASSERT_TRUE(gate->releaseNext());
    ASSERT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Bank"), QStringLiteral("Mail privat")}));
    EXPECT_EQ(payloadOnDisk(), store->vault());
    EXPECT_TRUE(store->syncStatus().contains(QStringLiteral("Änderungen empfangen")))
        << store->syncStatus().toStdString();

    // The next run takes the edit out; the other store receives it.
    const auto next = observe(store->synchronizeNow());
    // Releasing everything lets this run send the rename without stepping through each held task.
    gate->releaseAll();
    ASSERT_TRUE(next->done);
    run(*other);
    expectSameVault();
    QStringList otherTitles;
    for (const VaultEntry& e : other->vault().entries)
        otherTitles << e.title;
    otherTitles.sort();
    EXPECT_EQ(otherTitles, (QStringList{QStringLiteral("Bank"), QStringLiteral("Mail privat")}));
}

} // namespace
} // namespace hortel::testing
