/*
 * Checks the change methods of an unlocked VaultStore: folder create, rename and delete, entry
 * upsert and delete, default folders, and conflict variants held in the sync register. It also
 * checks refusal while locked or during a commit, and vaults that have no sync state. The
 * fixture's helpers find folders by name, read the heads for an origin and build a payload with
 * two conflicting heads by projecting a VaultSyncState. expectRefused checks that a refused change
 * left the file and the sync counter untouched. The sync counter counts written revisions, so many
 * tests use it to tell a real revision from a no-op commit.
 */
#include "support/UnlockedStoreFixture.h"

#include "foundation/UuidText.h"

namespace hortel::testing {
namespace {

using Access = VaultStoreTestAccess;

// Adds lookups into the store's vault and sync state and a builder for conflicting entries to the
// unlocked store fixture.
class VaultStoreChangesTest : public UnlockedStoreFixture {
protected:
    // Exact, case-sensitive match on the listed name; returns nullptr when no folder has it.
    const Folder* listedFolder(const QString& name) const {
        for (const Folder& folder : store->vault().folders)
            if (folder.name == name)
                return &folder;
        return nullptr;
    }

    // find(...).value() expects the origin to have heads, so callers pass only origins already in
    // the register.
    const VaultSyncState::Heads<VaultEntry>& entryHeads(const QUuid& origin) const {
        return syncState().entries.find(uuidText(origin)).value();
    }

    // Two writers changed the same entry: the register holds both values as heads.
    VaultPayload conflictingEntry(const QUuid& origin, const QString& a, const QString& b) {
        VaultEntry first = entry(a);
        first.id = origin;
        VaultEntry second = entry(b);
        second.id = origin;
        // Two revisions from two fresh writer ids, both at counter 1 and with no ancestors, so
        // neither one supersedes the other. project then lists both as variants of the entry.
        VaultSyncState state;
        state.setEntry(origin, first, {}, QUuid::createUuid(), 1);
        state.setEntry(origin, second, {}, QUuid::createUuid(), 1);
        VaultPayload payload;
        VaultStore::project(state, payload);
        return payload;
    }

    // Changes that must be refused without a message and without anything written.
    void expectRefused(bool result, const QByteArray& before) {
        EXPECT_FALSE(result);
        EXPECT_FALSE(store->errorMessage());
        EXPECT_EQ(files.file(vaultPath), before);
        // A counter of 0 means no revision was written, so this helper fits only checks made
        // before any successful change.
        EXPECT_EQ(Access::syncCounter(*store), 0u);
    }
};

TEST_F(VaultStoreChangesTest, FolderNamesAreTrimmedAndUniqueRegardlessOfCase) {
    const QByteArray before = openVault(withRevisions({}, {}));
    // A name made only of whitespace is refused, while the next name is stored trimmed to
    // "Beispiele".
    expectRefused(store->createFolder(QStringLiteral("  \n ")), before);

    ASSERT_TRUE(store->createFolder(QStringLiteral("  Beispiele\n")));
    ASSERT_NE(listedFolder(QStringLiteral("Beispiele")), nullptr);
    const QByteArray afterCreate = *files.file(vaultPath);
    const std::uint64_t counter = Access::syncCounter(*store);
    // The same name in other case is refused, with neither the file nor the counter touched.
    EXPECT_FALSE(store->createFolder(QStringLiteral("BEISPIELE")));
    EXPECT_EQ(files.file(vaultPath), afterCreate);
    EXPECT_EQ(Access::syncCounter(*store), counter);
}

TEST_F(VaultStoreChangesTest, RenameLeavesTheFolderItselfOutOfTheUniquenessTest) {
    const Folder examples{.name = QStringLiteral("Beispiele")};
    const Folder other{.name = QStringLiteral("Arbeit")};
    const QByteArray before = openVault(withRevisions({examples, other}, {}));

    // The first case-insensitive clash with another folder is refused, as are a blank name and an
    // id that names no folder.
    expectRefused(store->renameFolder(examples.id, QStringLiteral("arbeit")), before);
    expectRefused(store->renameFolder(examples.id, QStringLiteral(" ")), before);
    expectRefused(store->renameFolder(QUuid::createUuid(), QStringLiteral("Neu")), before);

    ASSERT_TRUE(store->renameFolder(examples.id, QStringLiteral("BEISPIELE")));
    // Renaming the folder to its own name in another case is allowed, and repeating the same name
    // still writes a revision, so the counter reaches 2.
    ASSERT_TRUE(store->renameFolder(examples.id, QStringLiteral("BEISPIELE")));
    EXPECT_EQ(Access::syncCounter(*store), 2u); // a rename to the same name is still a revision
    const auto& heads = syncState().folders.find(uuidText(examples.id)).value();
    ASSERT_EQ(heads.size(), 1);
    EXPECT_EQ(heads[0].value->name, QStringLiteral("BEISPIELE"));
}

TEST_F(VaultStoreChangesTest, ConflictVariantNamesDoNotBlockTheirPlainName) {
    const QUuid origin = QUuid::createUuid();
    VaultSyncState state;
    // Two heads for one folder project as two listed folders. The variant named "Beispiele" does
    // not block a new plain "Beispiele", so the count becomes 2 + 1 = 3.
    state.setFolder(origin, Folder{origin, QStringLiteral("Beispiele")}, {}, QUuid::createUuid(), 1);
    state.setFolder(origin, Folder{origin, QStringLiteral("Muster")}, {}, QUuid::createUuid(), 1);
    VaultPayload payload;
    VaultStore::project(state, payload);
    openVault(payload);

    EXPECT_TRUE(store->createFolder(QStringLiteral("Beispiele")));
    EXPECT_EQ(store->vault().folders.size(), 3);
}

TEST_F(VaultStoreChangesTest, DeletingAFolderLeavesItsEntriesWithoutFolder) {
    const Folder work{.name = QStringLiteral("Arbeit")};
    const VaultEntry mail = entry(QStringLiteral("Mail"), EntryKind::login, work.id);
    openVault(withRevisions({work}, {mail}));

    ASSERT_TRUE(store->deleteFolder(work.id));
    EXPECT_TRUE(store->vault().folders.isEmpty());
    ASSERT_EQ(store->vault().entries.size(), 1);
    // The entry keeps the id of the deleted folder, yet the sidebar counts it as without folder
    // and no folder count is left.
    EXPECT_EQ(store->vault().entries[0].folderID, work.id);
    EXPECT_EQ(store->entriesForSidebar(SidebarSelection::withoutFolder()).size(), 1);
    EXPECT_TRUE(store->folderEntryCounts().isEmpty());

    // An id that names no folder commits the unchanged vault without a revision.
    const std::uint64_t counter = Access::syncCounter(*store);
    const VaultPayload unchanged = store->vault();
    EXPECT_TRUE(store->deleteFolder(QUuid::createUuid()));
    EXPECT_EQ(Access::syncCounter(*store), counter);
    EXPECT_EQ(store->vault(), unchanged);
}

TEST_F(VaultStoreChangesTest, DefaultFoldersAreMadeOnceAndReused) {
    openVault(withRevisions({}, {}));
    clock->setWallTime(QDateTime(QDate(2024, 6, 1), QTime(9, 30), Qt::UTC));

    // Saving a secret first creates the default folder, which takes counter 1, and then the entry,
    // which takes counter 2.
    ASSERT_TRUE(store->upsert(entry(QStringLiteral("Signatur"), EntryKind::secret)));
    const Folder* keys = listedFolder(QStringLiteral("Schlüssel & Signaturen"));
    ASSERT_NE(keys, nullptr);
    const QUuid keysID = keys->id;
    // The folder took the first counter, the entry the next.
    const auto& folderHead = syncState().folders.find(uuidText(keysID)).value()[0];
    EXPECT_EQ(folderHead.counter, 1u);
    EXPECT_EQ(syncState().entries.first()[0].counter, 2u);

    ASSERT_TRUE(store->upsert(entry(QStringLiteral("GPG"), EntryKind::secret)));
    ASSERT_TRUE(store->upsert(entry(QStringLiteral("Mail"), EntryKind::login)));
    // Later secrets reuse the same folder, and a login gets no folder. Every saved entry is
    // stamped with the clock's time.
    EXPECT_EQ(store->vault().folders.size(), 1);
    for (const VaultEntry& saved : store->vault().entries) {
        EXPECT_EQ(saved.updatedAt, clock->now());
        if (saved.kind == EntryKind::secret) {
            EXPECT_EQ(saved.folderID, keysID);
        } else {
            EXPECT_FALSE(saved.folderID);
        }
    }
}

TEST_F(VaultStoreChangesTest, BankAccountsGoIntoAFolderNamedSoInAnyCase) {
    const Folder banks{.name = QStringLiteral("BANKKONTEN")};
    const QUuid gone = QUuid::createUuid();
    openVault(withRevisions({banks}, {}));

    // The existing "BANKKONTEN" folder is matched case-insensitively and reused. An explicit
    // folder id with no folder behind it is kept as given.
    ASSERT_TRUE(store->upsert(entry(QStringLiteral("Giro"), EntryKind::bankAccount)));
    // A folder id without a folder is kept: no default folder is chosen for it.
    ASSERT_TRUE(store->upsert(entry(QStringLiteral("Spar"), EntryKind::bankAccount, gone)));
    EXPECT_EQ(store->vault().folders.size(), 1);
    for (const VaultEntry& saved : store->vault().entries) {
        EXPECT_EQ(saved.folderID, saved.title == QStringLiteral("Giro") ? banks.id : gone);
    }
}

TEST_F(VaultStoreChangesTest, EntrySavedIntoAFolderVariantIsFiledUnderTheFolder) {
    const QUuid origin = QUuid::createUuid();
    VaultSyncState state;
    state.setFolder(origin, Folder{origin, QStringLiteral("Bank")}, {}, QUuid::createUuid(), 1);
    state.setFolder(origin, Folder{origin, QStringLiteral("Banken")}, {}, QUuid::createUuid(), 1);
    VaultPayload payload;
    VaultStore::project(state, payload);
    openVault(payload);
    // After projection the second listed folder is the variant, not the origin. Saving into it
    // files the entry under the origin id.
    const QUuid variant = store->vault().folders[1].id;
    ASSERT_NE(variant, origin);

    ASSERT_TRUE(store->upsert(entry(QStringLiteral("Giro"), EntryKind::login, variant)));
    EXPECT_EQ(store->vault().entries[0].folderID, origin);
}

TEST_F(VaultStoreChangesTest, SavingOneConflictVariantObservesOnlyThatVariant) {
    const QUuid origin = QUuid::createUuid();
    openVault(conflictingEntry(origin, QStringLiteral("A"), QStringLiteral("B")));
    const auto heads = entryHeads(origin);
    const VaultEntry second = store->rawEntryForEditing(store->vault().entries[1]);
    // The order of the heads is not fixed, so the two revisions are told apart by title.
    const QString secondRevision = heads[0].value->title == QStringLiteral("B") ? heads[0].id : heads[1].id;
    const QString firstRevision = heads[0].id == secondRevision ? heads[1].id : heads[0].id;

    VaultEntry edited = second;
    edited.title = QStringLiteral("B2");
    // Editing variant B replaces only B's head. The new head has B's revision as an ancestor but
    // not A's, so A stays as a conflicting head.
    ASSERT_TRUE(store->upsert(edited));
    const auto after = entryHeads(origin);
    ASSERT_EQ(after.size(), 2);
    QStringList ids{after[0].id, after[1].id};
    EXPECT_TRUE(ids.contains(firstRevision));
    for (const auto& head : after) {
        if (head.id != firstRevision) {
            EXPECT_TRUE(head.ancestors.contains(secondRevision));
            EXPECT_FALSE(head.ancestors.contains(firstRevision));
            EXPECT_EQ(head.value->title, QStringLiteral("B2"));
            EXPECT_EQ(head.value->id, origin);
        }
    }
}

TEST_F(VaultStoreChangesTest, DeletingOneVariantLeavesADeletionConflict) {
    const QUuid origin = QUuid::createUuid();
    openVault(conflictingEntry(origin, QStringLiteral("A"), QStringLiteral("B")));

    // Deleting one variant adds a head without a value beside the other variant. The remaining
    // listed entry is then flagged with a deletion conflict.
    ASSERT_TRUE(store->deleteEntry(store->vault().entries[0]));
    const auto heads = entryHeads(origin);
    ASSERT_EQ(heads.size(), 2);
    EXPECT_EQ(std::count_if(heads.cbegin(), heads.cend(), [](const auto& h) { return !h.value; }), 1);
    ASSERT_EQ(store->vault().entries.size(), 1);
    EXPECT_TRUE(store->entryHasDeletionConflict(store->vault().entries[0].id));
}

TEST_F(VaultStoreChangesTest, EditOverADeletionKeepsBothAsAConflict) {
    VaultEntry mail = entry(QStringLiteral("Mail"));
    openVault(withRevisions({}, {mail}));
    ASSERT_TRUE(store->deleteEntry(mail));
    ASSERT_TRUE(store->vault().entries.isEmpty());

    // The editor still holds the entry under its origin; the register by now holds only its deletion.
    mail.notes = QStringLiteral("noch gebraucht");
    // Because the editor's copy no longer matches the register, the upsert adds a head beside the
    // deletion rather than replacing it. That leaves two heads and the entry listed again with its
    // new notes.
    ASSERT_TRUE(store->upsert(mail));
    const auto heads = entryHeads(mail.id);
    ASSERT_EQ(heads.size(), 2);
    ASSERT_EQ(store->vault().entries.size(), 1);
    EXPECT_EQ(store->rawEntryForEditing(store->vault().entries[0]).notes, QStringLiteral("noch gebraucht"));
    EXPECT_TRUE(store->entryHasDeletionConflict(mail.id));
}

TEST_F(VaultStoreChangesTest, DeletingAnEntryThatIsGoneCommitsTheUnchangedVault) {
    openVault(withRevisions({}, {entry(QStringLiteral("Mail"))}));
    const VaultPayload unchanged = store->vault();
    // Deleting an entry that is not listed succeeds without a revision.
    EXPECT_TRUE(store->deleteEntry(entry(QStringLiteral("Weg"))));
    EXPECT_EQ(store->vault(), unchanged);
    EXPECT_EQ(Access::syncCounter(*store), 0u);
}

TEST_F(VaultStoreChangesTest, ChangesAreRefusedWhileLockedOrDuringACommit) {
    const QByteArray before = openVault(withRevisions({}, {entry(QStringLiteral("Mail"))}));
    const VaultEntry listed = store->vault().entries[0];

    int nested = 0;
    QObject::connect(store.get(), &VaultStore::willChange, [&] {
        // nested++ returns 0 the first time, so the checks run once, inside the first willChange
        // of a local commit, and later signals return early.
        if (!Access::localCommitInProgress(*store) || nested++)
            return;
        EXPECT_FALSE(store->createFolder(QStringLiteral("X")));
        EXPECT_FALSE(store->renameFolder(QUuid::createUuid(), QStringLiteral("X")));
        EXPECT_FALSE(store->deleteFolder(QUuid::createUuid()));
        EXPECT_FALSE(store->upsert(listed));
        EXPECT_FALSE(store->deleteEntry(listed));
    });
    ASSERT_TRUE(store->createFolder(QStringLiteral("Arbeit")));
    EXPECT_GT(nested, 0);
    // The handler is disconnected so that later commits run without the nested checks.
    QObject::disconnect(store.get(), &VaultStore::willChange, nullptr, nullptr);

    const QByteArray afterwards = *files.file(vaultPath);
    store->lock();
    EXPECT_FALSE(store->createFolder(QStringLiteral("Y")));
    EXPECT_FALSE(store->upsert(listed));
    EXPECT_FALSE(store->deleteEntry(listed));
    // Saving a locked store writes nothing and sets no error.
    store->save();
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(files.file(vaultPath), afterwards);
    EXPECT_NE(before, afterwards);
}

TEST_F(VaultStoreChangesTest, OlderVaultWithoutRevisionsIsEditedOnItsLists) {
    VaultPayload payload;
    payload.entries = {entry(QStringLiteral("Mail"))};
    // The note's length is taken from legacyStateEstimateLimit. The vault below has to be edited
    // on its plain lists, and its syncState stays empty throughout.
    payload.entries[0].notes = QString(VaultStore::legacyStateEstimateLimit / 3, QLatin1Char('n'));
    const Folder work{.name = QStringLiteral("Arbeit")};
    payload.folders = {work};
    openVault(payload);

    VaultEntry edited = payload.entries[0];
    edited.title = QStringLiteral("Post");
    ASSERT_TRUE(store->upsert(edited));
    ASSERT_TRUE(store->upsert(entry(QStringLiteral("Schlüssel"), EntryKind::secret)));
    ASSERT_TRUE(store->renameFolder(work.id, QStringLiteral("Büro")));
    // The secret's upsert added the default keys folder, so there are now two folders, and the
    // renamed one is first.
    ASSERT_EQ(store->vault().folders.size(), 2);
    EXPECT_EQ(store->vault().folders[0].name, QStringLiteral("Büro"));
    ASSERT_TRUE(store->deleteFolder(work.id));
    ASSERT_TRUE(store->deleteEntry(store->vault().entries[0]));
    const VaultPayload& vault = store->vault();
    EXPECT_FALSE(vault.syncState);
    ASSERT_EQ(vault.entries.size(), 1);
    EXPECT_EQ(vault.entries[0].title, QStringLiteral("Schlüssel"));
    ASSERT_EQ(vault.folders.size(), 1);
    // After the deletes, the secret and its default folder are all that remain, and no revision
    // was ever counted.
    EXPECT_EQ(vault.entries[0].folderID, vault.folders[0].id);
    EXPECT_EQ(Access::syncCounter(*store), 0u);
}

} // namespace
} // namespace hortel::testing
