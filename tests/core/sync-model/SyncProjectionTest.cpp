/*
 * Checks how a VaultSyncState turns its registers of revision heads into the visible projection.
 * The tests cover which heads show, how conflicting variants are titled and given ids, how
 * conflicts are counted, and in what order folders and entries come out. Helpers build one entry
 * register under key(1) from a list of heads and read back the shown titles.
 */
#include "core/sync-model/RevisionFixtures.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using namespace testing;

// A deletion head has no value; the counter n keeps several deletions by the same actor distinct
// revisions.
SyncRevision<VaultEntry> deletionOf(int n) {
    return SyncRevision<VaultEntry>::make(std::nullopt, uuidText(actorA), quint64(n), {});
}

SyncProjection projectEntries(const QList<SyncRevision<VaultEntry>>& heads) {
    VaultSyncState state;
    // Heads are stored sorted by id, the order in which the projection numbers variants.
    state.entries.insert(uuidText(key(1)), sortedById(heads));
    return state.projection();
}

QStringList titles(const SyncProjection& projection) {
    QStringList result;
    for (const VaultEntry& entry : projection.entries)
        result.append(entry.title);
    return result;
}

TEST(SyncProjection, EmptyStateProjectsNothing) {
    const SyncProjection projection = VaultSyncState().projection();
    EXPECT_TRUE(projection.folders.isEmpty());
    EXPECT_TRUE(projection.entries.isEmpty());
    EXPECT_EQ(projection.conflictCount, 0);
}

TEST(SyncProjection, SingleLiveHeadShowsUnderItsOrigin) {
    const auto head = legacyEntry(key(1), "Mail");
    const SyncProjection projection = projectEntries({head});
    ASSERT_EQ(projection.entries.size(), 1);
    EXPECT_EQ(projection.entries[0], head.value);
    // The reference ties the shown entry back to its register key and the revision id it came
    // from.
    EXPECT_EQ(projection.entryReferences.value(key(1)), (SyncReference{key(1), head.id}));
    EXPECT_EQ(projection.conflictCount, 0);
}

TEST(SyncProjection, VariantsAreNumberedOverLiveHeadsAndCountedPerRegister) {
    const auto a = legacyEntry(key(1), "A");
    const auto b = legacyEntry(key(1), "B");
    const auto c = legacyEntry(key(1), "C");
    struct Case {
        const char* name;
        QList<SyncRevision<VaultEntry>> heads;
        int conflicts;
        int liveCount;
        QString suffixTotal;
    };
    // conflicts counts registers with more than one head, deletions included; liveCount is the
    // number of heads with a value; suffixTotal is the head count after the slash, so an edit
    // against a deletion shows as variant 1/2 though only one entry is visible.
    const Case cases[] = {
        {"only a deletion", {deletionOf(1)}, 0, 0, ""},
        {"two deletions", {deletionOf(1), deletionOf(2)}, 1, 0, ""},
        {"two live heads", {a, b}, 1, 2, "2"},
        {"edit against delete", {a, deletionOf(1)}, 1, 1, "2"},
        {"three heads, one deletion", {a, b, deletionOf(1)}, 1, 2, "3"},
        {"three live heads", {a, b, c}, 1, 3, "3"},
    };
    for (const Case& c : cases) {
        const SyncProjection projection = projectEntries(c.heads);
        EXPECT_EQ(projection.conflictCount, c.conflicts) << c.name;
        ASSERT_EQ(projection.entries.size(), c.liveCount) << c.name;
        QList<SyncRevision<VaultEntry>> live;
        // The expected live variants in id order, with deletions dropped, matching the
        // projection's numbering.
        for (const auto& head : sortedById(c.heads)) {
            if (head.value)
                live.append(head);
        }
        for (int i = 0; i < c.liveCount; ++i) {
            const VaultEntry& shown = projection.entries[i];
            // The first live variant keeps the register key as its id; each later one gets an
            // alias derived from the key and its revision id, so the shown ids stay distinct.
            const QUuid expectedId = i == 0 ? key(1) : SyncCoding::alias(key(1), live[i].id);
            EXPECT_EQ(shown.id, expectedId) << c.name;
            const QString suffix =
                c.heads.size() > 1 ? QStringLiteral(" (Konflikt – Variante %1/%2)").arg(i + 1).arg(c.suffixTotal) : "";
            EXPECT_EQ(shown.title, live[i].value->title + suffix) << c.name;
            EXPECT_EQ(projection.entryReferences.value(shown.id), (SyncReference{key(1), live[i].id})) << c.name;
        }
        // One reference exists per shown entry and none for deletions.
        EXPECT_EQ(projection.entryReferences.size(), c.liveCount) << c.name;
    }
}

TEST(SyncProjection, SuffixBytesAreFixed) {
    const SyncProjection projection = projectEntries({legacyEntry(key(1), "A"), deletionOf(1)});
    // Pins the suffix as UTF-8 bytes, so the dash must stay the same non-ASCII character as in the
    // suffix format above.
    EXPECT_EQ(projection.entries[0].title.toUtf8(), "A (Konflikt \xe2\x80\x93 Variante 1/2)");
}

TEST(SyncProjection, KeysThatAreNoUuidsContributeNothing) {
    VaultSyncState state;
    // Registers whose key text does not parse as a UUID are skipped entirely, even with
    // conflicting heads, and add nothing to the conflict count.
    state.entries.insert("not a key", {legacyEntry(key(1), "A"), legacyEntry(key(1), "B")});
    state.folders.insert("", {legacyFolder(key(2), "F")});
    const SyncProjection projection = state.projection();
    EXPECT_TRUE(projection.entries.isEmpty());
    EXPECT_TRUE(projection.folders.isEmpty());
    EXPECT_EQ(projection.conflictCount, 0);
}

TEST(SyncProjection, FoldersSortByNameCaseInsensitivelyAndStablyEntriesByKey) {
    VaultSyncState state;
    const char* names[] = {"beta", "Alpha", "alpha", "ALPHA", "gamma"};
    for (int i = 0; i < 5; ++i)
        state.folders.insert(uuidText(key(i + 1)), {legacyFolder(key(i + 1), names[i])});
    const char* entryTitles[] = {"zulu", "alpha", "Mike"};
    for (int i = 0; i < 3; ++i)
        state.entries.insert(uuidText(key(i + 1)), {legacyEntry(key(i + 1), entryTitles[i])});
    const SyncProjection projection = state.projection();
    QStringList folderNames;
    QList<QUuid> folderIds;
    for (const Folder& folder : projection.folders) {
        folderNames.append(folder.name);
        folderIds.append(folder.id);
    }
    // Names compare without case, so the three spellings of alpha tie and keep the order of their
    // keys, key(2) to key(4).
    EXPECT_EQ(folderNames, (QStringList{"Alpha", "alpha", "ALPHA", "beta", "gamma"}));
    EXPECT_EQ(folderIds, (QList<QUuid>{key(2), key(3), key(4), key(1), key(5)}));
    // Entries ignore their titles and come out in key order.
    EXPECT_EQ(titles(projection), (QStringList{"zulu", "alpha", "Mike"}));
}

TEST(SyncProjection, EntriesKeepTheirFolderReferenceAndProjectAlike) {
    VaultSyncState state;
    VaultEntry value = entry(key(1), "A");
    value.folderID = key(9);
    // Two actors write the same entry at counter 1 with no ancestors, leaving two concurrent heads
    // in one register.
    state.setEntry(key(1), value, {}, actorA, 1);
    value.title = "B";
    state.setEntry(key(1), value, {}, actorB, 1);
    const SyncProjection first = state.projection();
    const SyncProjection again = state.projection();
    ASSERT_EQ(first.entries.size(), 2);
    // Projecting twice gives equal lists and references, so variant order and alias ids do not
    // vary between calls.
    EXPECT_EQ(first.entries, again.entries);
    EXPECT_EQ(first.entryReferences, again.entryReferences);
    // Both variants keep the folder reference they were written with.
    for (const VaultEntry& shown : first.entries)
        EXPECT_EQ(shown.folderID, key(9));
}

} // namespace
} // namespace hortel
