/*
 * Tests how VaultSyncState records revisions into per-key registers of heads and how it imports
 * legacy items. setEntry and setFolder take the register's UUID, the new value or std::nullopt for
 * a deletion, the set of head ids the caller has seen, an actor and a counter. The Recording
 * fixture starts every test from one recorded head, and the tests check which heads remain and
 * which ancestors each new head carries. Failing calls are caught through syncErrorOf and compared
 * by error code, and each such test also checks that the state equals a copy taken before the
 * call.
 */
#include "core/sync-model/RevisionFixtures.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using namespace testing;

// Register key of key(1), the register that SetUp writes.
const QString entryKey = uuidText(key(1));

// Gives the head ids in the set form that setEntry takes as its observed heads, as used in the
// resolution and legacy tests.
QSet<QString> idsOf(const VaultSyncState::Heads<VaultEntry>& heads) {
    QSet<QString> ids;
    for (const auto& head : heads)
        ids.insert(head.id);
    return ids;
}

// A set, so ancestor comparisons ignore the order of the list.
QSet<QString> ancestorsOf(const SyncRevision<VaultEntry>& revision) {
    return QSet<QString>(revision.ancestors.begin(), revision.ancestors.end());
}

class Recording : public ::testing::Test {
protected:
    // One register holding the entry "Mail", recorded by actor A.
    void SetUp() override {
        // An empty observed set and counter 1 create the register.
        state.setEntry(key(1), entry(key(1), "Mail"), {}, actorA, 1);
        // A copy of the only head, so later tests can name it as seen after the register has
        // changed.
        first = state.entries[entryKey][0];
    }

    VaultSyncState state;
    SyncRevision<VaultEntry> first;
};

TEST_F(Recording, NewRegisterNamesOnlyTheLegacyIdOfItsValue) {
    ASSERT_EQ(state.entries[entryKey].size(), 1);
    // legacyEntry makes the revision with legacyActor, counter 0 and no ancestors, so a new
    // register links only to the legacy form of the same value.
    EXPECT_EQ(first.ancestors, QStringList{legacyEntry(key(1), "Mail").id});
    EXPECT_EQ(first.actor, uuidText(actorA));
    EXPECT_EQ(first.counter, 1u);
}

TEST_F(Recording, EditOverTheSeenHeadCarriesItsHistory) {
    state.setEntry(key(1), entry(key(1), "Mail 2"), {first.id}, actorA, 2);
    const auto heads = state.entries[entryKey];
    ASSERT_EQ(heads.size(), 1);
    // The new head inherits the old ancestors and adds the replaced head's id and the legacy id of
    // its own value.
    EXPECT_EQ(ancestorsOf(heads[0]), (ancestorsOf(first) + QSet<QString>{first.id, legacyEntry(key(1), "Mail 2").id}));
}

TEST_F(Recording, UnobservedHeadStaysAsAConcurrentVariant) {
    // Actor B saw nothing, so the earlier head is not superseded and both remain.
    state.setEntry(key(1), entry(key(1), "Other"), {}, actorB, 1);
    EXPECT_EQ(state.entries[entryKey].size(), 2);
    EXPECT_TRUE(idsOf(state.entries[entryKey]).contains(first.id));
}

TEST_F(Recording, UnobservedLegacyHeadOfTheSameValueIsSuperseded) {
    VaultSyncState imported;
    imported.ingestLegacy({entry(key(2), "Alt")}, {});
    // No head is named as seen, yet the legacy head of the identical value is replaced rather than
    // kept beside the new one.
    imported.setEntry(key(2), entry(key(2), "Alt"), {}, actorA, 1);
    ASSERT_EQ(imported.entries[uuidText(key(2))].size(), 1);
    EXPECT_EQ(imported.entries[uuidText(key(2))][0].actor, uuidText(actorA));
}

TEST_F(Recording, DeletionLeavesADeletionHeadWithoutLegacyId) {
    state.setEntry(key(1), std::nullopt, {first.id}, actorA, 2);
    const auto heads = state.entries[entryKey];
    ASSERT_EQ(heads.size(), 1);
    EXPECT_EQ(heads[0].value, std::nullopt);
    // A deletion adds only the replaced head's id, because there is no value whose legacy id could
    // be added.
    EXPECT_EQ(ancestorsOf(heads[0]), (ancestorsOf(first) + QSet<QString>{first.id}));
}

TEST_F(Recording, StaleObservationsChangeNothing) {
    state.setEntry(key(1), entry(key(1), "Mail 2"), {first.id}, actorA, 2);
    const VaultSyncState before = state;
    // first.id is no longer a head once it has been replaced, so naming it is stale.
    EXPECT_EQ(syncErrorOf([&] { state.setEntry(key(1), entry(key(1), "Mail 3"), {first.id}, actorA, 3); }), stale);
    // Naming an unknown head is stale even for a register that does not exist yet.
    EXPECT_EQ(syncErrorOf([&] { state.setEntry(key(7), entry(key(7), "Neu"), {first.id}, actorA, 3); }), stale);
    EXPECT_EQ(state, before);
}

TEST_F(Recording, ValueIsFiledUnderItsOriginWithTheOriginsId) {
    // The register key wins. Nothing is filed under key(4), and the stored value's id is changed
    // to key(3).
    state.setEntry(key(3), entry(key(4), "Kopie"), {}, actorA, 2);
    EXPECT_FALSE(state.entries.contains(uuidText(key(4))));
    EXPECT_EQ(state.entries[uuidText(key(3))][0].value->id, key(3));
    state.setFolder(key(5), Folder{.id = key(6), .name = "Bank"}, {}, actorA, 3);
    EXPECT_EQ(state.folders[uuidText(key(5))][0].value->id, key(5));
}

TEST_F(Recording, ResolutionOverAllHeadsLeavesOne) {
    state.setEntry(key(1), entry(key(1), "B"), {}, actorB, 1);
    // A deletion that names no heads is a third concurrent head, beside "Mail" and "B".
    state.setEntry(key(1), std::nullopt, {}, actorB, 2);
    ASSERT_EQ(state.entries[entryKey].size(), 3);
    // Naming all three heads as seen collapses them into one.
    state.setEntry(key(1), entry(key(1), "Resolved"), idsOf(state.entries[entryKey]), actorA, 2);
    ASSERT_EQ(state.entries[entryKey].size(), 1);
    EXPECT_EQ(state.entries[entryKey][0].value->title, "Resolved");
}

TEST_F(Recording, FailedValidationOfTheChangedStateChangesNothing) {
    const VaultSyncState before = state;
    // Counter 0 from actorA fails validation, and the register keeps its head.
    EXPECT_EQ(syncErrorOf([&] { state.setEntry(key(1), entry(key(1), "X"), {first.id}, actorA, 0); }), invalid);
    EXPECT_EQ(state, before);

    VaultSyncState full;
    // One shared deletion revision fills 4096 registers directly, without going through setEntry.
    const auto deletion = SyncRevision<VaultEntry>::make(std::nullopt, legacyActor, 0, {});
    for (int i = 1; i <= 4096; ++i)
        full.entries.insert(uuidText(key(i)), {deletion});
    const VaultSyncState fullBefore = full;
    // Adding a register beyond those 4096 fails with limit, and the state is left as it was.
    EXPECT_EQ(syncErrorOf([&] { full.setEntry(key(5000), entry(key(5000), "X"), {}, actorA, 1); }), limit);
    EXPECT_EQ(full, fullBefore);
}

TEST(LegacyImport, GivesEveryDeviceTheSameHeadsAndIsIdempotent) {
    const QList<VaultEntry> entries{entry(key(1), "Mail"), entry(key(2), "Bank")};
    const QList<Folder> folders{Folder{.id = key(3), .name = "Privat"}};
    VaultSyncState state;
    state.ingestLegacy(entries, folders);
    ASSERT_EQ(state.entries.size(), 2);
    const auto head = state.entries[uuidText(key(1))];
    ASSERT_EQ(head.size(), 1);
    // Imported heads carry the actor text "legacy" and counter 0.
    EXPECT_EQ(head[0].actor, "legacy");
    EXPECT_EQ(head[0].counter, 0u);
    EXPECT_TRUE(head[0].ancestors.isEmpty());
    EXPECT_EQ(state.folders[uuidText(key(3))], QList{legacyFolder(key(3), "Privat")});

    const VaultSyncState once = state;
    // Importing the same inputs a second time must leave the state exactly as it was.
    state.ingestLegacy(entries, folders);
    EXPECT_EQ(state, once);
}

TEST(LegacyImport, ValuesOnTheRecordedLineAddNoHead) {
    VaultSyncState state;
    state.ingestLegacy({entry(key(1), "v1")}, {});
    // v2 and v3 are each recorded over all current heads, so the register stays at one head.
    state.setEntry(key(1), entry(key(1), "v2"), idsOf(state.entries[uuidText(key(1))]), actorA, 1);
    state.setEntry(key(1), entry(key(1), "v3"), idsOf(state.entries[uuidText(key(1))]), actorA, 2);
    const VaultSyncState recorded = state;
    // Each recorded head carries the legacy id of every value on its line among its ancestors, so
    // importing any of these values again adds nothing.
    for (const char* title : {"v1", "v2", "v3"}) {
        state.ingestLegacy({entry(key(1), title)}, {});
        EXPECT_EQ(state, recorded) << title;
    }
    // A value that is not on the line becomes a second, concurrent head.
    state.ingestLegacy({entry(key(1), "elsewhere")}, {});
    EXPECT_EQ(state.entries[uuidText(key(1))].size(), 2);
}

TEST(LegacyImport, InvalidInputsChangeNothing) {
    VaultSyncState state;
    state.ingestLegacy({entry(key(9), "keep")}, {});
    const VaultSyncState before = state;
    // The same item twice names one revision twice in the fresh register.
    EXPECT_EQ(syncErrorOf([&] { state.ingestLegacy({entry(key(1), "a"), entry(key(1), "a")}, {}); }), invalid);
    EXPECT_EQ(state, before);

    // Two different items with one id stay in input order: valid only when their ids ascend.
    const auto a = legacyEntry(key(2), "a");
    const auto b = legacyEntry(key(2), "b");
    // The ids are digests that this code does not fix, so the test computes which input order is
    // the valid one.
    const bool ascending = a.id < b.id;
    EXPECT_EQ(syncErrorOf([&] {
                  state.ingestLegacy({entry(key(2), "b"), entry(key(2), "a")}, {});
              }),
              ascending ? std::optional(invalid) : std::nullopt);
    // Restores the state, because the successful order changed it.
    state = before;
    EXPECT_EQ(syncErrorOf([&] {
                  state.ingestLegacy({entry(key(2), "a"), entry(key(2), "b")}, {});
              }),
              ascending ? std::nullopt : std::optional(invalid));

    VaultSyncState broken = before;
    // With schema 2, even an empty import fails with limit.
    broken.schema = 2;
    EXPECT_EQ(syncErrorOf([&] { broken.ingestLegacy({}, {}); }), limit);
}

} // namespace
} // namespace hortel
