#include "support/UnlockedStoreFixture.h"

#include "foundation/UuidText.h"
#include "sync-model/VaultSyncError.h"

namespace hortel::testing {
namespace {

using Access = VaultStoreTestAccess;

class VaultStoreConflictsTest : public UnlockedStoreFixture {
protected:
    // A register with the given values as heads, each by its own writer; no value is a deletion.
    static VaultPayload conflicting(const QUuid& origin, const QList<std::optional<QString>>& titles) {
        VaultSyncState state;
        for (const std::optional<QString>& title : titles) {
            std::optional<VaultEntry> value;
            if (title) {
                value = entry(*title);
                value->id = origin;
            }
            state.setEntry(origin, value, {}, QUuid::createUuid(), 1);
        }
        VaultPayload payload;
        VaultStore::project(state, payload);
        return payload;
    }

    const VaultSyncState::Heads<VaultEntry>& heads(const QUuid& origin) const {
        return syncState().entries.find(uuidText(origin)).value();
    }

    QList<VaultEntry> shown() const { return store->vault().entries; }
};

TEST_F(VaultStoreConflictsTest, EditingTokensHoldSynchronisationOff) {
    openVault(withRevisions({}, {}));
    const auto running = std::make_shared<SyncCancellation>();
    Access::setSyncCancellation(*store, running);

    const QUuid first = store->beginEditing();
    EXPECT_TRUE(running->isSessionCancelled());
    const QUuid second = store->beginEditing();
    EXPECT_NE(first, second);
    EXPECT_EQ(Access::editTokenCount(*store), 2);
    store->endEditing(first);
    store->endEditing(first); // returned twice: no change
    EXPECT_EQ(Access::editTokenCount(*store), 1);
    store->endEditing(second);
    EXPECT_EQ(Access::editTokenCount(*store), 0);

    store->beginEditing();
    store->lock();
    EXPECT_EQ(Access::editTokenCount(*store), 0);
}

TEST_F(VaultStoreConflictsTest, QueriesAndRawValuesFollowTheRegisterBehindTheShownItem) {
    const QUuid origin = QUuid::createUuid();
    const struct {
        const char* name;
        VaultPayload payload;
        int shownIndex;
        bool conflict;
        bool deletion;
        QString rawTitle;
    } cases[] = {
        {"one live head", conflicting(origin, {QStringLiteral("A")}), 0, false, false, QStringLiteral("A")},
        {"live against deletion", conflicting(origin, {QStringLiteral("A"), std::nullopt}), 0, true, true,
         QStringLiteral("A")},
        {"two live heads, second", conflicting(origin, {QStringLiteral("A"), QStringLiteral("B")}), 1, true, false,
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openVault(c.payload);
        const VaultEntry item = shown()[c.shownIndex];
        EXPECT_EQ(store->entryHasConflict(item.id), c.conflict);
        EXPECT_EQ(store->entryHasDeletionConflict(item.id), c.deletion);
        const VaultEntry raw = store->rawEntryForEditing(item);
        EXPECT_EQ(raw.id, item.id);
        EXPECT_FALSE(raw.title.contains(QStringLiteral("Konflikt")));
        if (c.conflict) {
            EXPECT_NE(raw.title, item.title);
        }
        if (!c.rawTitle.isEmpty()) {
            EXPECT_EQ(raw.title, c.rawTitle);
        }
        // An id the projection does not know.
        VaultEntry unknown = item;
        unknown.id = QUuid::createUuid();
        EXPECT_FALSE(store->entryHasConflict(unknown.id));
        EXPECT_EQ(store->rawEntryForEditing(unknown), unknown);
    }
}

TEST_F(VaultStoreConflictsTest, VaultWithoutRevisionsHasNoConflicts) {
    VaultPayload payload;
    payload.folders = {Folder{.name = QStringLiteral("Privat")}};
    payload.entries = {entry(QStringLiteral("A (Konflikt – Variante 1/2)"))};
    openVault(payload);
    EXPECT_FALSE(store->entryHasConflict(payload.entries[0].id));
    EXPECT_FALSE(store->entryHasDeletionConflict(payload.entries[0].id));
    EXPECT_FALSE(store->folderHasConflict(payload.folders[0].id));
    EXPECT_EQ(store->rawEntryForEditing(payload.entries[0]), payload.entries[0]);
    EXPECT_EQ(store->rawFolderForEditing(payload.folders[0]), payload.folders[0]);
}

TEST_F(VaultStoreConflictsTest, ResolvingAnEntryConflict) {
    const QUuid origin = QUuid::createUuid();
    enum class Pick { first, second };
    const struct {
        const char* name;
        QList<std::optional<QString>> heads;
        Pick pick;
        bool keepBoth;
        bool deleting;
    } cases[] = {
        {"use the second variant", {QStringLiteral("A"), QStringLiteral("B")}, Pick::second, false, false},
        {"keep both", {QStringLiteral("A"), QStringLiteral("B")}, Pick::second, true, false},
        {"keep both and delete the chosen", {QStringLiteral("A"), QStringLiteral("B")}, Pick::second, true, true},
        {"accept the deletion", {QStringLiteral("A"), std::nullopt}, Pick::first, false, true},
        {"keep both skips a deletion", {QStringLiteral("A"), std::nullopt}, Pick::first, true, false},
        {"no conflict", {QStringLiteral("A")}, Pick::first, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openVault(conflicting(origin, c.heads));
        const auto before = heads(origin);
        const VaultEntry chosen = shown()[c.pick == Pick::first ? 0 : 1];
        const QString chosenTitle = store->rawEntryForEditing(chosen).title;
        QStringList others;
        for (const VaultEntry& e : shown())
            if (e.id != chosen.id)
                others << store->rawEntryForEditing(e).title;
        QStringList expectedTitles = c.keepBoth ? others : QStringList();
        if (!c.deleting)
            expectedTitles << chosenTitle;
        expectedTitles.sort();
        const std::uint64_t newRevisions = 1 + (c.keepBoth ? others.size() : 0);

        ASSERT_TRUE(store->resolveEntryConflict(chosen.id, c.keepBoth, c.deleting));
        EXPECT_FALSE(store->errorMessage());
        EXPECT_EQ(Access::syncCounter(*store), newRevisions);
        QStringList titles;
        for (const VaultEntry& e : shown()) {
            titles << e.title;
            EXPECT_FALSE(store->entryHasConflict(e.id));
        }
        titles.sort();
        EXPECT_EQ(titles, expectedTitles);

        // The register has one head over every former head; it carries the operation's last counter.
        const auto after = heads(origin);
        ASSERT_EQ(after.size(), 1);
        for (const auto& old : before) {
            EXPECT_TRUE(after[0].ancestors.contains(old.id));
        }
        EXPECT_EQ(after[0].counter, newRevisions);
        EXPECT_EQ(after[0].value.has_value(), !c.deleting);
        if (!c.deleting) {
            EXPECT_EQ(after[0].value->title, chosenTitle);
            EXPECT_EQ(after[0].value->id, origin);
        }
        // A separated variant lives on under a new identity.
        for (const VaultEntry& e : shown())
            if (e.title != chosenTitle || c.deleting) {
                EXPECT_NE(e.id, origin);
            }
    }
}

TEST_F(VaultStoreConflictsTest, StaleResolutionWritesNothing) {
    const QUuid origin = QUuid::createUuid();
    const QByteArray before = openVault(conflicting(origin, {QStringLiteral("A"), QStringLiteral("B")}));
    const QUuid variant = shown()[1].id;
    const VaultPayload vault = store->vault();

    EXPECT_FALSE(store->resolveEntryConflict(QUuid::createUuid()));
    EXPECT_FALSE(store->resolveFolderConflict(variant)); // not a folder
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(files.file(vaultPath), before);

    ASSERT_TRUE(store->resolveEntryConflict(variant));
    const QByteArray resolved = *files.file(vaultPath);
    // The variant's alias is gone from the projection: a second resolution of it is refused.
    EXPECT_FALSE(store->resolveEntryConflict(variant));
    EXPECT_EQ(files.file(vaultPath), resolved);

    store->lock();
    EXPECT_FALSE(store->resolveEntryConflict(origin));
    EXPECT_NE(vault, store->vault());
}

TEST_F(VaultStoreConflictsTest, ExhaustedCounterReportsTheLimitWithoutPrefix) {
    const QUuid origin = QUuid::createUuid();
    const QByteArray before = openVault(conflicting(origin, {QStringLiteral("A"), QStringLiteral("B")}));
    Access::setSyncCounter(*store, std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(store->resolveEntryConflict(origin, true));
    EXPECT_EQ(store->errorMessage(), VaultSyncError::limit().message());
    EXPECT_EQ(files.file(vaultPath), before);
}

TEST_F(VaultStoreConflictsTest, KeepingBothFolderNamesLeavesTheEntriesInTheResolvedFolder) {
    const QUuid origin = QUuid::createUuid();
    VaultSyncState state;
    state.setFolder(origin, Folder{origin, QStringLiteral("Bank")}, {}, QUuid::createUuid(), 1);
    state.setFolder(origin, Folder{origin, QStringLiteral("Banken")}, {}, QUuid::createUuid(), 1);
    VaultEntry giro = entry(QStringLiteral("Giro"), EntryKind::login, origin);
    state.setEntry(giro.id, giro, {}, QUuid::createUuid(), 2);
    VaultPayload payload;
    VaultStore::project(state, payload);
    openVault(payload);
    const Folder variant = store->vault().folders[1];
    EXPECT_TRUE(store->folderHasConflict(variant.id));
    EXPECT_FALSE(store->folderHasDeletionConflict(variant.id));
    const QString chosenName = store->rawFolderForEditing(variant).name;

    ASSERT_TRUE(store->resolveFolderConflict(variant.id, true));
    ASSERT_EQ(store->vault().folders.size(), 2);
    QHash<QUuid, int> expected;
    for (const Folder& folder : store->vault().folders) {
        EXPECT_FALSE(folder.name.contains(QStringLiteral("Konflikt")));
        expected.insert(folder.id, folder.id == origin ? 1 : 0);
        if (folder.id == origin) {
            EXPECT_EQ(folder.name, chosenName);
        }
    }
    EXPECT_EQ(store->folderEntryCounts(), expected);
    EXPECT_EQ(store->vault().entries[0].folderID, origin);
}

} // namespace
} // namespace hortel::testing
