#include "core/sync-model/RevisionFixtures.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using namespace testing;

// A received state merged into one that passed validation gives what merging() gives, errors included, although
// its heads are validated only where they are not the receiver's own. A head that reuses a known id with other
// content is refused by its own check (invalid), not let through by its id to fail later in the join.
TEST(MergingReceived, AgreesWithMergingAndRefusesKnownIdsWithOtherContent) {
    VaultSyncState base = stateWithEntries(3);
    const VaultSyncState older = base;
    base.setEntry(key(1), entry(key(1), "Neu"), {base.entries[uuidText(key(1))][0].id}, actorA, 1);
    VaultSyncState concurrent = base;
    concurrent.setEntry(key(2), entry(key(2), "Anders"), {}, actorB, 1);

    // The receiver's own head of key(2), same id, other title.
    VaultSyncState reusedHead = base;
    reusedHead.entries[uuidText(key(2))][0].value->title = QStringLiteral("Untergeschoben");
    // A head the receiver has superseded, same id, other title.
    VaultSyncState reusedAncestor = older;
    reusedAncestor.entries[uuidText(key(1))][0].value->title = QStringLiteral("Untergeschoben");
    const VaultSyncState crowded = crowdedRegister(3);

    struct Case {
        const char* name;
        VaultSyncState other;
        std::optional<VaultSyncError::Code> error;
    };
    const QList<Case> cases{{"itself", base, std::nullopt},
                            {"an older state", older, std::nullopt},
                            {"a new key", stateWithEntries(2, 7), std::nullopt},
                            {"a concurrent head", concurrent, std::nullopt},
                            {"a known head id with other content", reusedHead, invalid},
                            {"a superseded id with other content", reusedAncestor, invalid},
                            {"too many heads", crowded, limit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultSyncState::CheckedRevisions checked;
        base.validate(checked);
        std::optional<VaultSyncState> received;
        std::optional<VaultSyncState> merged;
        EXPECT_EQ(syncErrorOf([&] { received = base.mergingReceived(c.other, checked); }), c.error);
        EXPECT_EQ(syncErrorOf([&] { merged = base.merging(c.other); }), c.error);
        EXPECT_EQ(received, merged);
        // Merging on from the result needs nothing but the same cache.
        if (received) {
            EXPECT_EQ(received->mergingReceived(concurrent, checked), merged->merging(concurrent));
        }
    }
}

} // namespace
} // namespace hortel
