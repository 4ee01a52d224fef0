#include "core/sync-model/RevisionFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace hortel {
namespace {

using namespace testing;

// absorbs() answers as merging(other) == *this does for validated states, with the same error where merging
// fails.
TEST(Absorbs, AgreesWithMerging) {
    VaultSyncState base = stateWithEntries(3);
    base.setEntry(key(1), entry(key(1), "Neu"), {base.entries[uuidText(key(1))][0].id}, actorA, 1);
    VaultSyncState older = stateWithEntries(2);
    VaultSyncState newKey = stateWithEntries(1, 9);
    VaultSyncState variant = base;
    variant.setEntry(key(2), entry(key(2), "Anders"), {}, actorB, 1);
    // 32 heads that the base does not know: merging them into a register that has one makes 33.
    const VaultSyncState crowded = crowdedRegister(3);

    struct Case {
        const char* name;
        VaultSyncState other;
        std::optional<bool> absorbed;
        std::optional<VaultSyncError::Code> error;
    };
    const QList<Case> cases{{"itself", base, true, std::nullopt},
                            {"an older state", older, true, std::nullopt},
                            {"empty", VaultSyncState(), true, std::nullopt},
                            {"a new key", newKey, false, std::nullopt},
                            {"a concurrent head", variant, false, std::nullopt},
                            {"too many heads", crowded, std::nullopt, limit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<bool> absorbed;
        std::optional<bool> merged;
        EXPECT_EQ(syncErrorOf([&] { absorbed = base.absorbs(c.other); }), c.error);
        EXPECT_EQ(syncErrorOf([&] { merged = base.merging(c.other) == base; }), c.error);
        EXPECT_EQ(absorbed, c.absorbed);
        EXPECT_EQ(merged, c.absorbed);
    }
}

} // namespace
} // namespace hortel
