#include "core/sync-model/RevisionFixtures.h"

#include "foundation/Json.h"
#include "sync-model/VaultSyncStateJoin.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using namespace testing;

// How a received state reaches the join: checked in place, or checked first (on another thread in the store)
// against the state the join started from.
enum class Route { inPlace, checkedAhead };

void joinBy(Route route, VaultSyncStateJoin& join, const VaultSyncState& received, const VaultSyncState& trusted,
            const VaultSyncState::CheckedRevisions& known) {
    if (route == Route::inPlace) {
        join.join(received);
        return;
    }
    const VaultSyncState::CheckedRevisions derived = VaultSyncStateJoin::checkReceived(received, trusted, known);
    join.joinChecked(received, derived);
}

// A received state joined into one that passed validation gives what merging() gives, errors included, although
// its heads are validated only where they are not the receiver's own. A head that reuses a known id with other
// content, or with another spelling of the same text, is refused by its own check (invalid), not let through by its
// id to fail later in the join. A failed join changes nothing, and the join goes on from where it was.
TEST(VaultSyncStateJoin, AgreesWithMergingAndRefusesKnownIdsWithOtherContent) {
    VaultSyncState base = stateWithEntries(3);
    const VaultSyncState older = base;
    base.setEntry(key(1), entry(key(1), "Neu"), {base.entries[uuidText(key(1))][0].id}, actorA, 1);
    // A composed "ä": the same title with a combining diaeresis is canonically equal, but encodes otherwise.
    base.setEntry(key(3), entry(key(3), QStringLiteral("B\u00e4r")), {base.entries[uuidText(key(3))][0].id}, actorA, 2);
    VaultSyncState concurrent = base;
    concurrent.setEntry(key(2), entry(key(2), "Anders"), {}, actorB, 1);

    // The receiver's own head of key(2), same id, other title.
    VaultSyncState reusedHead = base;
    reusedHead.entries[uuidText(key(2))][0].value->title = QStringLiteral("Untergeschoben");
    // The receiver's own head of key(3), same id, the title spelled decomposed.
    VaultSyncState respelledHead = base;
    respelledHead.entries[uuidText(key(3))][0].value->title = QStringLiteral("Ba\u0308r");
    ASSERT_EQ(respelledHead, base) << "equal up to canonical equivalence";
    // A head the receiver has superseded, same id, other title.
    VaultSyncState reusedAncestor = older;
    reusedAncestor.entries[uuidText(key(1))][0].value->title = QStringLiteral("Untergeschoben");
    const VaultSyncState crowded = crowdedRegister(3);

    struct Case {
        const char* name;
        VaultSyncState other;
        std::optional<VaultSyncError::Code> error;
        bool changes;
    };
    const QList<Case> cases{{"itself", base, std::nullopt, false},
                            {"an older state", older, std::nullopt, false},
                            {"a new key", stateWithEntries(2, 7), std::nullopt, true},
                            {"a concurrent head", concurrent, std::nullopt, true},
                            {"a known head id with other content", reusedHead, invalid, false},
                            {"a known head respelled", respelledHead, invalid, false},
                            {"a superseded id with other content", reusedAncestor, invalid, false},
                            {"too many heads", crowded, limit, false}};
    for (const Route route : {Route::inPlace, Route::checkedAhead}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            VaultSyncState::CheckedRevisions checked;
            base.validate(checked);
            VaultSyncStateJoin join(base, checked);
            std::optional<VaultSyncState> merged;
            EXPECT_EQ(syncErrorOf([&] { joinBy(route, join, c.other, base, checked); }), c.error);
            EXPECT_EQ(syncErrorOf([&] { merged = base.merging(c.other); }), c.error);
            EXPECT_EQ(join.state(), merged.value_or(base));
            EXPECT_EQ(join.changed(), c.changes);
            // Joining on from the result needs nothing but the same cache.
            join.join(concurrent);
            EXPECT_EQ(join.state(), merged.value_or(base).merging(concurrent));
        }
    }
}

// The receiver is validated before anything received is looked at, as merging() does.
TEST(VaultSyncStateJoin, TheReceiverIsValidatedFirst) {
    VaultSyncState receiver = stateWithEntries(2);
    receiver.entries[uuidText(key(2))][0].value->title = QStringLiteral("Untergeschoben");
    VaultSyncState received = crowdedRegister(3);
    received.entries[uuidText(key(3))].append(legacyEntry(key(3), "Noch einer"));
    ASSERT_EQ(syncErrorOf([&] { received.validate(); }), limit);
    EXPECT_EQ(syncErrorOf([&] { receiver.merging(received); }), invalid);

    VaultSyncState::CheckedRevisions checked;
    VaultSyncStateJoin join(receiver, checked);
    EXPECT_EQ(syncErrorOf([&] { join.join(received); }), invalid);
    EXPECT_EQ(syncErrorOf([&] { join.validateState(); }), invalid);
}

// Received states joined one after another keep running totals: a join that would pass the size bound fails and
// changes nothing, a join that frees room is counted, and a later join fits in that room. Each step agrees with
// merging the same states in turn.
TEST(VaultSyncStateJoin, RunningTotalsFollowEveryJoin) {
    const auto plus = [](VaultSyncState state, std::initializer_list<int> keys) -> VaultSyncState {
        for (const int n : keys)
            state.setEntry(key(n), entry(key(n), QStringLiteral("E%1").arg(n)), {}, actorB, quint64(n));
        return state;
    };
    // Room for two and a half more registers like those added.
    const VaultSyncState small = stateWithLargeEntry(1000);
    const qsizetype perRegister = encodedSize(plus(small, {91})) - encodedSize(small);
    const qsizetype free = VaultSyncState::maxEncodedBytes - encodedSize(small);
    const VaultSyncState base = stateWithLargeEntry(1000 + free - 2 * perRegister - perRegister / 2);
    VaultSyncState shrunk = base;
    VaultEntry shorter = entry(key(90), "Gross");
    shorter.notes = QStringLiteral("kurz");
    shrunk.setEntry(key(90), shorter, {base.entries[uuidText(key(90))][0].id}, actorB, 99);

    struct Step {
        const char* name;
        VaultSyncState received;
        std::optional<VaultSyncError::Code> error;
    };
    const QList<Step> steps{{"one more", plus({}, {91}), std::nullopt},
                            {"two more: over the bound", plus({}, {92, 93}), limit},
                            {"the large entry shortened", shrunk, std::nullopt},
                            {"three more now fit", plus({}, {92, 93, 94}), std::nullopt}};
    VaultSyncState::CheckedRevisions checked;
    VaultSyncStateJoin join(base, checked);
    VaultSyncState expected = base;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(syncErrorOf([&] { join.join(step.received); }), step.error);
        EXPECT_EQ(syncErrorOf([&] { expected = expected.merging(step.received); }), step.error);
        EXPECT_EQ(join.state(), expected);
    }
}

} // namespace
} // namespace hortel
