/*
 * Simulates two installations that start from the same legacy vault and edit the same entry and
 * folder concurrently. They exchange states through a JSON encode, decode and validate round trip.
 * Merging in both directions must give equal states whose projections show each conflicting
 * register as numbered variants. A later edit that supersedes every head must then bring the entry
 * register back to one value on both sides.
 */
#include "core/sync-model/RevisionFixtures.h"
#include "foundation/Json.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using namespace testing;

// What another installation receives: the state as encoded bytes, decoded and validated there.
VaultSyncState received(const VaultSyncState& state) {
    // The state passes through compact JSON bytes and back, so the merge sees only what survives
    // encoding, and validate() runs as the receiving side would run it before merging.
    VaultSyncState decoded = VaultSyncState::fromJson(json::parseObject(json::compact(state.toJson())));
    decoded.validate();
    return decoded;
}

// Collects the revision id of every head, the set a resolving edit lists as observed so that it
// supersedes all of them.
QSet<QString> headIds(const VaultSyncState::Heads<VaultEntry>& heads) {
    QSet<QString> ids;
    for (const auto& head : heads)
        ids.insert(head.id);
    return ids;
}

TEST(TwoInstallations, ConcurrentEditsMergeIntoEqualVariantsAndAResolution) {
    const VaultEntry mail = entry(key(1), "Mail");
    const Folder folder{.id = key(2), .name = "Privat"};
    // Both start from the same vault without history.
    VaultSyncState a;
    VaultSyncState b;
    a.ingestLegacy({mail}, {folder});
    b.ingestLegacy({mail}, {folder});
    ASSERT_EQ(a, b);

    // References are taken once, before either side edits, so both sides edit the same observed
    // revision and their edits are concurrent.
    const SyncProjection seen = a.projection();
    const SyncReference mailRef = seen.entryReferences.value(key(1));
    const SyncReference folderRef = seen.folderReferences.value(key(2));
    a.setEntry(mailRef.origin, entry(key(1), "Mail privat"), {mailRef.revision}, actorA, 1);
    a.setFolder(folderRef.origin, Folder{.id = key(2), .name = "Privat A"}, {folderRef.revision}, actorA, 2);
    b.setEntry(mailRef.origin, entry(key(1), "Mail Arbeit"), {mailRef.revision}, actorB, 1);
    b.setFolder(folderRef.origin, Folder{.id = key(2), .name = "Privat B"}, {folderRef.revision}, actorB, 2);

    // b has not seen a's edits yet; after this line a holds both sides, and b then merges that
    // result, so both end with the union.
    a = a.merging(received(b));
    b = b.merging(received(a));
    ASSERT_EQ(a, b);
    const SyncProjection pa = a.projection();
    const SyncProjection pb = b.projection();
    // Two conflicts: the entry register and the folder register each hold two heads.
    EXPECT_EQ(pa.conflictCount, 2);
    EXPECT_EQ(pa.entries, pb.entries);
    EXPECT_EQ(pa.folders, pb.folders);
    EXPECT_EQ(pa.entryReferences, pb.entryReferences);
    ASSERT_EQ(pa.entries.size(), 2);
    EXPECT_TRUE(pa.entries[0].title.endsWith(QStringLiteral(" (Konflikt – Variante 1/2)")));
    EXPECT_TRUE(pa.entries[1].title.endsWith(QStringLiteral(" (Konflikt – Variante 2/2)")));
    EXPECT_EQ(pa.entries[0].id, key(1));
    // The first variant keeps the entry's own id; the second is shown under an alias built from
    // the key and its revision, so the projection has distinct ids.
    EXPECT_EQ(pa.entries[1].id, SyncCoding::alias(key(1), pa.entryReferences.value(pa.entries[1].id).revision));

    // B resolves over every head; A takes the resolution and both hold one head again.
    const auto heads = b.entries[uuidText(key(1))];
    // Listing every head id as observed makes the new revision supersede all of them.
    b.setEntry(key(1), entry(key(1), "Mail"), headIds(heads), actorB, 3);
    a = a.merging(received(b));
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.entries[uuidText(key(1))].size(), 1);
    // One conflict is left, because only the entry was resolved and the folder register still
    // holds both heads.
    EXPECT_EQ(a.projection().conflictCount, 1);
    EXPECT_EQ(a.projection().entries, QList<VaultEntry>{*b.entries[uuidText(key(1))][0].value});
}

} // namespace
} // namespace hortel
