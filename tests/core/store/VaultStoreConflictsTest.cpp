/*
 * Tests how the vault store detects, lists and resolves concurrent revisions of entries and
 * folders. The fixture records several heads for one origin id in a sync state, projects the state
 * into a payload and opens it, so the store lists one item per live head. Tests query the conflict
 * flags, the raw values and the ShownVariant that names the revision and heads behind a listed
 * item. A resolution goes through only while that revision and those heads still match the
 * register. A refused one must leave the vault, its file and the sync counter as they were, which
 * Snapshot compares.
 */
#include "core/store/VaultStoreSynchronizationSupport.h"

#include "foundation/UuidText.h"

namespace hortel::testing {
namespace {

using Access = VaultStoreTestAccess;

class VaultStoreConflictsTest : public SyncRunFixture {
protected:
    // A register with the given values as heads, each by its own writer; no value is a deletion.
    static VaultPayload conflicting(const QUuid& origin, const QList<std::optional<QString>>& titles) {
        // Each head gets a fresh writer id, counter 1 and an empty observed set, so none of them
        // supersedes another and all of them stay heads of one register.
        VaultSyncState state;
        for (const std::optional<QString>& title : titles) {
            std::optional<VaultEntry> value;
            if (title) {
                value = entry(*title);
                // The value carries the register's own id, as a value stored under origin must.
                value->id = origin;
            }
            state.setEntry(origin, value, {}, QUuid::createUuid(), 1);
        }
        VaultPayload payload;
        // The projection turns the multi-head register into listed items; the first head is listed
        // under origin, and later heads are listed under other ids.
        VaultStore::project(state, payload);
        return payload;
    }

    const VaultSyncState::Heads<VaultEntry>& heads(const QUuid& origin) const {
        // Precondition: a register for origin exists, since value() is read from the find result
        // without checking it against end().
        return syncState().entries.find(uuidText(origin)).value();
    }

    QList<VaultEntry> shown() const { return store->vault().entries; }

    VaultStore::ShownVariant variantOf(const VaultEntry& item) const {
        // EXPECT_TRUE records the failure but lets the test go on; the default ShownVariant it
        // then returns names no head, so any later resolution with it is refused.
        const std::optional<VaultStore::ShownVariant> variant = store->shownEntryVariant(item);
        EXPECT_TRUE(variant) << item.title.toStdString();
        return variant.value_or(VaultStore::ShownVariant{});
    }

    // What a refused resolution must leave as it was.
    struct Snapshot {
        VaultPayload vault;
        QByteArray file;
        // The store's sync counter, which every written revision advances.
        std::uint64_t counter;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    // Dereferences the vault file, so the vault must already have been written.
    Snapshot snapshot() const { return {store->vault(), *files.file(vaultPath), Access::syncCounter(*store)}; }
};

TEST_F(VaultStoreConflictsTest, EditingTokensHoldSynchronisationOff) {
    openVault(withRevisions({}, {}));
    const auto running = std::make_shared<SyncCancellation>();
    Access::setSyncCancellation(*store, running);

    // Taking a token cancels the running sync session at once, before any token is handed back.
    const QUuid first = store->beginEditing();
    EXPECT_TRUE(running->isSessionCancelled());
    const QUuid second = store->beginEditing();
    EXPECT_NE(first, second);
    EXPECT_EQ(Access::editTokenCount(*store), 2);
    store->endEditing(first);
    // A token that was already returned is ignored, so the count only falls once per token.
    store->endEditing(first); // returned twice: no change
    EXPECT_EQ(Access::editTokenCount(*store), 1);
    store->endEditing(second);
    EXPECT_EQ(Access::editTokenCount(*store), 0);

    // Locking drops every outstanding token, even one that was never returned.
    store->beginEditing();
    store->lock();
    EXPECT_EQ(Access::editTokenCount(*store), 0);
}

TEST_F(VaultStoreConflictsTest, QueriesAndRawValuesFollowTheRegisterBehindTheShownItem) {
    const QUuid origin = QUuid::createUuid();
    const struct {
        const char* name;
        VaultPayload payload;
        // Index into shown(): which listed item of the register the case inspects.
        int shownIndex;
        bool conflict;
        bool deletion;
        // Expected raw title; left empty where the order of the two live heads, and so which value
        // lands at index 1, is not fixed.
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
        // The listed title of a variant is decorated with a conflict marker; the raw value for
        // editing must come without it.
        EXPECT_FALSE(raw.title.contains(QStringLiteral("Konflikt")));
        if (c.conflict) {
            // With a conflict, the listed title differs from the raw one, which shows the
            // decoration was added.
            EXPECT_NE(raw.title, item.title);
        }
        if (!c.rawTitle.isEmpty()) {
            EXPECT_EQ(raw.title, c.rawTitle);
        }
        // An id the projection does not know.
        VaultEntry unknown = item;
        unknown.id = QUuid::createUuid();
        EXPECT_FALSE(store->entryHasConflict(unknown.id));
        // For an id the projection does not know, the item comes back unchanged.
        EXPECT_EQ(store->rawEntryForEditing(unknown), unknown);
    }
}

TEST_F(VaultStoreConflictsTest, VaultWithoutRevisionsHasNoConflicts) {
    VaultPayload payload;
    // A plain payload with no sync state: a title that merely looks like a conflict variant stays
    // an ordinary title.
    payload.folders = {Folder{.name = QStringLiteral("Privat")}};
    payload.entries = {entry(QStringLiteral("A (Konflikt – Variante 1/2)"))};
    openVault(payload);
    EXPECT_FALSE(store->entryHasConflict(payload.entries[0].id));
    EXPECT_FALSE(store->entryHasDeletionConflict(payload.entries[0].id));
    EXPECT_FALSE(store->folderHasConflict(payload.folders[0].id));
    // Without revisions, the raw value for editing is the listed item itself.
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
        // Pick maps to the listed index: first is 0 and second is 1.
        const VaultEntry chosen = shown()[c.pick == Pick::first ? 0 : 1];
        const QString chosenTitle = store->rawEntryForEditing(chosen).title;
        // Raw titles of every listed item except the chosen one; these are the variants that
        // keep-both separates.
        QStringList others;
        for (const VaultEntry& e : shown())
            if (e.id != chosen.id)
                others << store->rawEntryForEditing(e).title;
        // Example: heads A and B, pick second, keep both, not deleting gives the others plus the
        // chosen title, i.e. A and B; with deleting as well, only the others remain.
        QStringList expectedTitles = c.keepBoth ? others : QStringList();
        if (!c.deleting)
            expectedTitles << chosenTitle;
        expectedTitles.sort();
        // One revision closes the register, plus one per separated variant when keeping both; two
        // heads kept both give 2 and a plain choice gives 1.
        const std::uint64_t newRevisions = 1 + (c.keepBoth ? others.size() : 0);

        ASSERT_TRUE(store->resolveEntryConflict(variantOf(chosen), c.keepBoth, c.deleting));
        EXPECT_FALSE(store->errorMessage());
        // After opening, the counter ends at exactly the number of revisions this resolution
        // wrote.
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
            // The single new head lists every former head among its ancestors, so no old head
            // survives beside it.
            EXPECT_TRUE(after[0].ancestors.contains(old.id));
        }
        // The register's head was written last, so it carries the highest counter of the
        // operation.
        EXPECT_EQ(after[0].counter, newRevisions);
        EXPECT_EQ(after[0].value.has_value(), !c.deleting);
        if (!c.deleting) {
            EXPECT_EQ(after[0].value->title, chosenTitle);
            EXPECT_EQ(after[0].value->id, origin);
        }
        // A separated variant lives on under a new identity.
        for (const VaultEntry& e : shown())
            if (e.title != chosenTitle || c.deleting) {
                // Any listed item other than the chosen value, or every item after a deletion, was
                // moved to a new id.
                EXPECT_NE(e.id, origin);
            }
    }
}

TEST_F(VaultStoreConflictsTest, TheShownVariantNamesTheRevisionAndHeadsBehindTheListedItem) {
    const QUuid origin = QUuid::createUuid();
    openVault(conflicting(origin, {QStringLiteral("A"), QStringLiteral("B")}));
    QSet<QString> headIDs;
    // The current head ids of the register, which every variant of it must name.
    for (const auto& head : heads(origin))
        headIDs.insert(head.id);
    const SyncProjection projection = syncState().projection();
    for (const VaultEntry& item : shown()) {
        const VaultStore::ShownVariant variant = variantOf(item);
        EXPECT_EQ(variant.origin, origin);
        // The revision a variant names is the one the projection records for that listed id.
        EXPECT_EQ(variant.revision, projection.entryReferences.value(item.id).revision);
        EXPECT_EQ(variant.heads, headIDs);
    }
    // Two listed items of one register name different revisions but the same heads.
    EXPECT_NE(variantOf(shown()[0]).revision, variantOf(shown()[1]).revision);

    // Only what the vault lists now: not an item that differs from it, nor one it does not list.
    VaultEntry outdated = shown()[0];
    // The listed title is decorated, so setting it to the raw A makes the item differ from what is
    // listed, and no variant is found.
    outdated.title = QStringLiteral("A");
    EXPECT_FALSE(store->shownEntryVariant(outdated));
    VaultEntry unknown = shown()[0];
    unknown.id = QUuid::createUuid();
    EXPECT_FALSE(store->shownEntryVariant(unknown));
    // An entry's id and title passed as a folder find nothing in the folder registers.
    EXPECT_FALSE(store->shownFolderVariant(Folder{shown()[0].id, shown()[0].title})) << "not a folder";

    VaultPayload plain;
    plain.entries = {entry(QStringLiteral("A"))};
    openVault(plain);
    // A payload opened without revision state offers no variants at all.
    EXPECT_FALSE(store->shownEntryVariant(plain.entries[0])) << "no revision state";
}

TEST_F(VaultStoreConflictsTest, AResolvedVariantCannotBeResolvedAgain) {
    const QUuid origin = QUuid::createUuid();
    openVault(conflicting(origin, {QStringLiteral("A"), QStringLiteral("B")}));
    const VaultStore::ShownVariant variant = variantOf(shown()[1]);

    // The first resolution replaces both heads with one new head.
    ASSERT_TRUE(store->resolveEntryConflict(variant));
    const Snapshot resolved = snapshot();
    // The register has a new head since: the same choice again is refused.
    EXPECT_FALSE(store->resolveEntryConflict(variant));
    EXPECT_EQ(store->errorMessage(), VaultSyncError::stale().message());
    EXPECT_EQ(snapshot(), resolved);

    // The error is cleared so the next check shows that the locked refusal sets none.
    store->setErrorMessage(std::nullopt);
    const VaultStore::ShownVariant current = variantOf(shown()[0]);
    store->lock();
    // A locked store refuses quietly: it returns false without setting an error message.
    EXPECT_FALSE(store->resolveEntryConflict(current));
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(VaultStoreConflictsTest, AResolutionAfterASynchronisationChangedTheHeadsIsRefused) {
    const QUuid origin = QUuid::createUuid();
    // A fixed writer id for the remote revision, so the candidates below differ only by counter.
    const QUuid remoteWriter = QUuid::fromString(QStringLiteral("{6f1c2d3e-4b5a-4968-8776-a5b4c3d2e1f0}"));
    enum class Arrival {
        // Another Mac's concurrent value, sorted before the one shown: it is now listed under the id the user
        // looked at (the user saw "B", and "C" would be kept).
        newHeadListedFirst,
        // The variant not shown was edited elsewhere: the shown one is still a head.
        otherVariantReplaced,
    };
    enum class Mode { useVariant, keepBoth, acceptDeletion };
    struct Case {
        const char* name;
        Arrival arrival;
        Mode mode;
    };
    const Case cases[] = {
        {"new head listed first, use this variant", Arrival::newHeadListedFirst, Mode::useVariant},
        {"new head listed first, keep both", Arrival::newHeadListedFirst, Mode::keepBoth},
        {"new head listed first, accept the deletion", Arrival::newHeadListedFirst, Mode::acceptDeletion},
        {"other variant replaced, use this variant", Arrival::otherVariantReplaced, Mode::useVariant},
        {"other variant replaced, keep both", Arrival::otherVariantReplaced, Mode::keepBoth},
        {"other variant replaced, accept the deletion", Arrival::otherVariantReplaced, Mode::acceptDeletion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other Mac's revision, recorded over the state both Macs share.
        VaultEntry arriving = entry(QStringLiteral("C"));
        arriving.id = origin;
        VaultEntry seen;
        VaultStore::ShownVariant variant;
        std::optional<VaultSyncState> remote;
        // A local head with a very low id sorts before every candidate: such a conflict is made again.
        for (int attempt = 0; attempt < 20 && !remote; ++attempt) {
            VaultPayload payload = conflicting(origin, {QStringLiteral("A"), QStringLiteral("B")});
            // The outbox and seen list start empty for each attempt, so earlier attempts leave no
            // trace in the new payload.
            payload.syncOutbox = QList<SyncPendingFile>();
            payload.syncSeen = QStringList();
            openFolderVault(payload);
            seen = shown()[0];
            variant = variantOf(seen);

            // For otherVariantReplaced, the remote revision observes every head except the shown
            // one, so it replaces only the other variant; for newHeadListedFirst, it observes
            // nothing and becomes a third concurrent head.
            QSet<QString> observing;
            for (const auto& head : heads(origin))
                if (c.arrival == Arrival::otherVariantReplaced && head.id != variant.revision)
                    observing.insert(head.id);
            // Each counter yields a candidate with a different revision id; up to 200 are tried
            // until C sorts first, while otherVariantReplaced accepts the first candidate.
            for (quint64 counter = 1; counter <= 200 && !remote; ++counter) {
                VaultSyncState candidate = syncState();
                candidate.setEntry(origin, arriving, observing, remoteWriter, counter);
                // Heads are stored by ascending revision id, and the first one is listed under the origin.
                if (c.arrival != Arrival::newHeadListedFirst ||
                    candidate.entries.value(uuidText(origin)).front().value->title == arriving.title)
                    remote = candidate;
            }
        }
        // Fails the case if no attempt produced a fitting remote state.
        ASSERT_TRUE(remote);
        SyncExchangeResult delivered;
        // The remote state is sealed with the fixture key and delivered as if a sync exchange had
        // fetched it.
        delivered.files = {SyncCommitCodec::seal(*remote, key)};
        applyExchange(delivered);
        ASSERT_NE(heads(origin).size(), 0);
        if (c.arrival == Arrival::newHeadListedFirst) {
            // The id the user looked at now shows C, which a choice made by id alone would keep.
            ASSERT_EQ(shown()[0].id, seen.id);
            ASSERT_EQ(store->rawEntryForEditing(shown()[0]).title, QStringLiteral("C"));
        }
        const Snapshot synchronised = snapshot();

        // Each mode is refused because the heads named in the variant no longer match the
        // register.
        EXPECT_FALSE(store->resolveEntryConflict(variant, c.mode == Mode::keepBoth, c.mode == Mode::acceptDeletion));
        EXPECT_EQ(store->errorMessage(), VaultSyncError::stale().message());
        EXPECT_EQ(snapshot(), synchronised);
        // The vault shows the new variants; a choice among them goes through.
        EXPECT_TRUE(store->resolveEntryConflict(variantOf(shown()[0])));
    }
}

TEST_F(VaultStoreConflictsTest, ANamedRevisionThatIsNotAHeadIsRefused) {
    const QUuid origin = QUuid::createUuid();
    openVault(conflicting(origin, {QStringLiteral("A"), QStringLiteral("B")}));
    const VaultStore::ShownVariant seen = variantOf(shown()[0]);
    const Snapshot before = snapshot();
    const struct {
        const char* name;
        QString revision;
    } cases[] = {
        {"unknown revision", QString(64, u'a')},
        {"empty revision", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VaultStore::ShownVariant named = seen;
        named.revision = c.revision;
        // The error is cleared first, so each case shows its own stale message.
        store->setErrorMessage(std::nullopt);
        EXPECT_FALSE(store->resolveEntryConflict(named));
        EXPECT_EQ(store->errorMessage(), VaultSyncError::stale().message());
        EXPECT_EQ(snapshot(), before);
    }
    {
        SCOPED_TRACE("a former head, named with the heads of today");
        VaultEntry edited = store->rawEntryForEditing(shown()[0]);
        edited.title = QStringLiteral("A2");
        // The edit writes a new head that replaces the chosen one, so its former revision stops
        // being a head.
        ASSERT_TRUE(store->upsert(edited));
        VaultStore::ShownVariant named = variantOf(shown()[0]);
        // Current heads paired with a former revision: the heads alone would pass, so the revision
        // itself must be checked.
        named.revision = seen.revision;
        const Snapshot edits = snapshot();
        EXPECT_FALSE(store->resolveEntryConflict(named));
        EXPECT_EQ(store->errorMessage(), VaultSyncError::stale().message());
        EXPECT_EQ(snapshot(), edits);
    }
}

TEST_F(VaultStoreConflictsTest, ExhaustedCounterReportsTheLimitWithoutPrefix) {
    const QUuid origin = QUuid::createUuid();
    // openVault returns the written file bytes, which the refused resolution must leave untouched.
    const QByteArray before = openVault(conflicting(origin, {QStringLiteral("A"), QStringLiteral("B")}));
    // With the counter at its maximum, keep-both cannot take the revisions it needs.
    Access::setSyncCounter(*store, std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(store->resolveEntryConflict(variantOf(shown()[0]), true));
    // The error is the limit message itself, with no prefix added to it.
    EXPECT_EQ(store->errorMessage(), VaultSyncError::limit().message());
    EXPECT_EQ(files.file(vaultPath), before);
}

TEST_F(VaultStoreConflictsTest, ResolvingAFolderConflictLeavesTheEntriesInTheResolvedFolder) {
    const QUuid origin = QUuid::createUuid();
    const auto open = [&](const std::optional<QString>& secondName) {
        VaultSyncState state;
        // Two heads for one folder id, each by its own writer at counter 1, like the entry helper
        // above.
        state.setFolder(origin, Folder{origin, QStringLiteral("Bank")}, {}, QUuid::createUuid(), 1);
        state.setFolder(origin, secondName ? std::optional(Folder{origin, *secondName}) : std::nullopt, {},
                        QUuid::createUuid(), 1);
        VaultEntry giro = entry(QStringLiteral("Giro"), EntryKind::login, origin);
        // A login entry placed in the conflicting folder, written at counter 2 under its own id.
        state.setEntry(giro.id, giro, {}, QUuid::createUuid(), 2);
        VaultPayload payload;
        VaultStore::project(state, payload);
        openVault(payload);
    };
    const struct {
        const char* name;
        std::optional<QString> secondName;
        bool keepBoth;
        bool deleting;
        QStringList names;
    } cases[] = {
        {"use this variant", QStringLiteral("Banken"), false, false, {QStringLiteral("Banken")}},
        {"keep both names", QStringLiteral("Banken"), true, false, {QStringLiteral("Bank"), QStringLiteral("Banken")}},
        {"accept the deletion", std::nullopt, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.secondName);
        // Takes the second listed folder when two are listed; with a deletion head only one is
        // listed.
        const Folder chosen = store->vault().folders.size() > 1 ? store->vault().folders[1] : store->vault().folders[0];
        EXPECT_TRUE(store->folderHasConflict(chosen.id));
        // The deletion flag is set only where the second head is a deletion.
        EXPECT_EQ(store->folderHasDeletionConflict(chosen.id), !c.secondName);
        const std::optional<VaultStore::ShownVariant> variant = store->shownFolderVariant(chosen);
        ASSERT_TRUE(variant);

        ASSERT_TRUE(store->resolveFolderConflict(*variant, c.keepBoth, c.deleting));
        QStringList names;
        QHash<QUuid, int> expected;
        for (const Folder& folder : store->vault().folders) {
            names << folder.name;
            EXPECT_FALSE(store->folderHasConflict(folder.id));
            // The folder that keeps origin holds the one entry; a name separated by keep-both gets
            // a new id and no entries.
            expected.insert(folder.id, folder.id == origin ? 1 : 0);
        }
        names.sort();
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(store->folderEntryCounts(), expected);
        // Entries still point at origin, so the resolved folder must keep that id rather than the
        // separated copy.
        EXPECT_EQ(store->vault().entries[0].folderID, origin) << "entries keep the folder's id";
    }
}

TEST_F(VaultStoreConflictsTest, AFolderResolutionAfterTheNamesChangedIsRefused) {
    const QUuid origin = QUuid::createUuid();
    VaultSyncState state;
    state.setFolder(origin, Folder{origin, QStringLiteral("Bank")}, {}, QUuid::createUuid(), 1);
    state.setFolder(origin, Folder{origin, QStringLiteral("Banken")}, {}, QUuid::createUuid(), 1);
    VaultPayload payload;
    VaultStore::project(state, payload);
    openVault(payload);
    // The variant of the first listed folder, taken before the other name changes.
    const VaultStore::ShownVariant seen = *store->shownFolderVariant(store->vault().folders[0]);
    // The other name is renamed here meanwhile, as another Mac's rename would arrive.
    const Folder other = store->vault().folders[1];
    // The rename writes a new head for the register that replaces the other variant.
    ASSERT_TRUE(store->renameFolder(other.id, QStringLiteral("Sparkasse")));
    const Snapshot renamed = snapshot();

    // The variant still names the replaced head, so it is stale.
    EXPECT_FALSE(store->resolveFolderConflict(seen));
    EXPECT_EQ(store->errorMessage(), VaultSyncError::stale().message());
    EXPECT_EQ(snapshot(), renamed);
}

} // namespace
} // namespace hortel::testing
