#include "core/store/VaultStoreSynchronizationSupport.h"

#include "support/MemorySyncFolder.h"

namespace hortel::testing {
namespace {

// Two installations of one vault, each with its own vault file, meeting only in a shared folder.
class VaultStoreSynchronizationTwoStoresTest : public SyncRunFixture {
protected:
    void SetUp() override {
        const VaultPayload payload = withRevisions({}, {entry(QStringLiteral("Mail"))});
        const auto viaFolder = [this](VaultStore::Dependencies& d) { d.syncTransport = shared; };
        openVault(payload, viaFolder);
        other = makeStore([&](VaultStore::Dependencies& d) {
            viaFolder(d);
            d.storageURL = otherPath;
        });
        const QByteArray bytes = sealedVaultFile(payload);
        files.put(otherPath, bytes);
        VaultStoreTestAccess::openSession(*other, key, payload, bytes);
    }

    static void run(VaultStore& s) {
        const auto outcome = observe(s.synchronizeNow());
        ASSERT_TRUE(outcome->done);
    }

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
    const QString otherPath = QStringLiteral("/mem/app/other/vault.json");
    std::unique_ptr<VaultStore> other;
};

TEST_F(VaultStoreSynchronizationTwoStoresTest, EditsWhileApartBecomeVariantsAndAResolutionReachesBoth) {
    ASSERT_TRUE(rename(*store, QStringLiteral("Mail privat")));
    ASSERT_TRUE(rename(*other, QStringLiteral("Mail Arbeit")));

    run(*store);
    run(*other);
    run(*store);
    ASSERT_EQ(store->vault().entries.size(), 2);
    expectSameVault();
    EXPECT_TRUE(store->entryHasConflict(store->vault().entries.front().id));
    EXPECT_TRUE(store->syncStatus().contains(QStringLiteral(" · 1 Konflikte: ")));
    EXPECT_TRUE(other->syncStatus().contains(QStringLiteral(" · 1 Konflikte: ")));

    ASSERT_TRUE(store->resolveEntryConflict(*store->shownEntryVariant(store->vault().entries.front())));
    run(*store);
    run(*other);
    ASSERT_EQ(other->vault().entries.size(), 1);
    expectSameVault();
    EXPECT_FALSE(other->entryHasConflict(other->vault().entries.front().id));
    EXPECT_EQ(store->vault().syncOutbox, QList<SyncPendingFile>());
    EXPECT_EQ(other->vault().syncOutbox, QList<SyncPendingFile>());
}

} // namespace
} // namespace hortel::testing
