/*
 * Tests the rules of the vault sync state: its JSON form and required members, and each count,
 * form and size limit validate() enforces, with the error it reports. It also covers the order in
 * which faults are reported, the cache of checked revisions, the head join of one register, and
 * merging whole states. Builders make states with many folders, many cheap deletion heads, heads
 * carrying many ancestor records, one edited register, or one register of an exact encoded size.
 * ruleCases() serves two tests, so each rule is checked both with and without a cache of already
 * checked revisions.
 */
#include "core/sync-model/RevisionFixtures.h"
#include "foundation/Json.h"
#include "sync-model/RevisionJoin.h"
#include "sync-model/VaultSyncStateChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace hortel {
namespace {

using namespace testing;
using EntryHeads = VaultSyncState::Heads<VaultEntry>;

// Distinct revisions of one register: legacy revisions of differently titled values, sorted by id.
EntryHeads headsOf(const QUuid& id, int count) {
    // Different titles give different revision ids, and sorting by id gives the ascending order
    // validate() requires.
    EntryHeads heads;
    for (int i = 0; i < count; ++i)
        heads.append(legacyEntry(id, QStringLiteral("V%1").arg(i)));
    return sortedById(heads);
}

VaultSyncState withFolders(int count) {
    VaultSyncState state;
    for (int i = 1; i <= count; ++i)
        state.folders.insert(uuidText(key(i)), {legacyFolder(key(i), QStringLiteral("F%1").arg(i))});
    return state;
}

// Registers of deletion heads only: cheap to build and to check, for the count limits.
VaultSyncState withDeletions(int count) {
    // A revision with no value and no ancestors is the same for every key, so one instance is
    // reused for all registers.
    const auto deletion = SyncRevision<VaultEntry>::make(std::nullopt, legacyActor, 0, {});
    VaultSyncState state;
    for (int i = 1; i <= count; ++i)
        state.entries.insert(uuidText(key(i)), {deletion});
    return state;
}

// Heads with 8191 ancestors each carry 8192 revision records.
VaultSyncState withRecords(int fullHeads, int extraHeads) {
    QSet<QString> ancestors;
    // 8191 ancestors plus the head itself make 8192 records; eight such heads give 65536, and one
    // more single-record head gives the 65537 of ruleCases().
    for (int i = 0; i < 8191; ++i)
        ancestors.insert(fakeDigest(i));
    const auto full = SyncRevision<VaultEntry>::make(std::nullopt, uuidText(actorA), 1, ancestors);
    const auto single = SyncRevision<VaultEntry>::make(std::nullopt, uuidText(actorA), 1, {});
    VaultSyncState state;
    for (int i = 1; i <= fullHeads + extraHeads; ++i)
        state.entries.insert(uuidText(key(i)), {i <= fullHeads ? full : single});
    return state;
}

VaultSyncState withOneEntry(const std::function<void(EntryHeads&)>& change, const QString& keyText = {}) {
    EntryHeads heads{legacyEntry(key(1), "E")};
    change(heads);
    VaultSyncState state;
    // An empty keyText selects the canonical key text, so cases can also try other spellings of
    // key(1).
    state.entries.insert(keyText.isEmpty() ? uuidText(key(1)) : keyText, heads);
    return state;
}

// A single register whose notes grow the state's JSON to exactly the given size.
VaultSyncState ofEncodedSize(qsizetype bytes) {
    VaultSyncState state = stateWithEntries(1);
    const qsizetype base = json::compact(state.toJson()).size();
    VaultEntry value = entry(key(1), "E1");
    // Each notes character adds one byte while the rest of the encoding keeps its size; the check
    // below confirms the exact total.
    value.notes = QString(bytes - base, u'x');
    state.entries[uuidText(key(1))] = {SyncRevision<VaultEntry>::make(value, legacyActor, 0, {})};
    EXPECT_EQ(json::compact(state.toJson()).size(), bytes);
    return state;
}

TEST(VaultSyncState, EmptyStateValidatesAndEncodes) {
    const VaultSyncState state;
    EXPECT_NO_THROW(state.validate());
    // The empty state encodes as empty entries and folders maps plus schema 1, with keys sorted.
    EXPECT_EQ(json::compact(state.toJson()), "{\"entries\":{},\"folders\":{},\"schema\":1}");
}

TEST(VaultSyncState, JsonRoundTripAndRequiredMembers) {
    VaultSyncState state = stateWithEntries(2);
    state.folders.insert(uuidText(key(5)), {legacyFolder(key(5), "F")});
    const QByteArray bytes = json::compact(state.toJson());
    // Entry keys are upper-case UUID text without braces, as key(1) shows here.
    EXPECT_TRUE(bytes.startsWith("{\"entries\":{\"AAAAAAAA-0000-4000-8000-000000000001\":[{\"actor\""));
    const VaultSyncState decoded = VaultSyncState::fromJson(json::parseObject(bytes));
    EXPECT_EQ(decoded, state);
    // Decoding and encoding again gives the same bytes.
    EXPECT_EQ(json::compact(decoded.toJson()), bytes);
    // Each of the three top-level members is required.
    for (const char* member : {"schema", "entries", "folders"}) {
        QJsonObject object = state.toJson();
        object.remove(member);
        EXPECT_THROW(VaultSyncState::fromJson(object), json::DecodeError) << member;
    }
    QJsonObject notAnArray = state.toJson();
    // A register must be a JSON array of heads, so an object in its place fails decoding.
    notAnArray.insert("folders", QJsonObject{{uuidText(key(5)), QJsonObject()}});
    EXPECT_THROW(VaultSyncState::fromJson(notAnArray), json::DecodeError);
}

// A named state builder and the error validate() should report, or none.
struct RuleCase {
    const char* name;
    std::function<VaultSyncState()> build;
    std::optional<VaultSyncError::Code> error;
};

// Limits are inclusive: 4096 entry registers, 1024 folder registers, 32 heads and maxEncodedBytes
// pass, and one more of each fails with limit. Schema 2, a non-canonical key and an empty head
// list fail with limit too. Heads that are out of id order, duplicated, ancestors of another head,
// holding another key's value or altered after creation are invalid. A deletion beside a value is
// allowed.
std::vector<RuleCase> ruleCases() {
    return {
        {"schema 2",
         [] {
             auto s = stateWithEntries(1);
             s.schema = 2;
             return s;
         },
         limit},
        {"4096 entry registers", [] { return withDeletions(4096); }, std::nullopt},
        {"4097 entry registers", [] { return withDeletions(4097); }, limit},
        {"1024 folder registers", [] { return withFolders(1024); }, std::nullopt},
        {"1025 folder registers", [] { return withFolders(1025); }, limit},
        {"lower-case key", [] { return withOneEntry([](auto&) {}, uuidText(key(1)).toLower()); }, limit},
        {"key in braces", [] { return withOneEntry([](auto&) {}, "{" + uuidText(key(1)) + "}"); }, limit},
        {"empty head list", [] { return withOneEntry([](auto& h) { h.clear(); }); }, limit},
        {"32 heads", [] { return withOneEntry([](auto& h) { h = headsOf(key(1), 32); }); }, std::nullopt},
        {"33 heads", [] { return withOneEntry([](auto& h) { h = headsOf(key(1), 33); }); }, limit},
        {"heads descending",
         [] {
             return withOneEntry([](auto& h) {
                 h = headsOf(key(1), 2);
                 std::swap(h[0], h[1]);
             });
         },
         invalid},
        {"head twice", [] { return withOneEntry([](auto& h) { h.append(h[0]); }); }, invalid},
        {"head is ancestor of another head",
         [] {
             return withOneEntry([](auto& h) {
                 // A later revision that lists h[0] as its ancestor, so keeping both leaves a
                 // superseded head.
                 const auto later = SyncRevision<VaultEntry>::make(entry(key(1), "E2"), uuidText(actorA), 1, {h[0].id});
                 h = sortedById(EntryHeads{h[0], later});
             });
         },
         invalid},
        {"value of another id", [] { return withOneEntry([](auto& h) { h = {legacyEntry(key(2), "E")}; }); }, invalid},
        {"deletion head beside a value",
         [] {
             return withOneEntry([](auto& h) {
                 h = sortedById(EntryHeads{h[0], SyncRevision<VaultEntry>::make(std::nullopt, legacyActor, 0, {})});
             });
         },
         std::nullopt},
        {"tampered head", [] { return withOneEntry([](auto& h) { h[0].value->title = "X"; }); }, invalid},
        {"65537 revision records", [] { return withRecords(8, 1); }, limit},
        {"encoded size at the bound", [] { return ofEncodedSize(VaultSyncState::maxEncodedBytes); }, std::nullopt},
        {"encoded size one byte over", [] { return ofEncodedSize(VaultSyncState::maxEncodedBytes + 1); }, limit},
    };
}

TEST(VaultSyncState, LimitsAndRules) {
    // Each case is built fresh and validated without a cache.
    for (const RuleCase& c : ruleCases()) {
        const VaultSyncState state = c.build();
        EXPECT_EQ(syncErrorOf([&] { state.validate(); }), c.error) << c.name;
    }
}

// No state of 65,536 records fits in 4 MiB (each record costs at least a 64-digit id in the JSON), so validate()
// reports the size limit there as well; the records bound at its edge shows only in the totals check.
TEST(VaultSyncState, TotalsBoundsAreInclusive) {
    using detail::checkTotals;
    // The first total is the record count and the second the encoded size; each bound passes at
    // its value and fails one above it.
    EXPECT_EQ(syncErrorOf([] { checkTotals({VaultSyncState::maxRevisionRecords, 0}); }), std::nullopt);
    EXPECT_EQ(syncErrorOf([] { checkTotals({VaultSyncState::maxRevisionRecords + 1, 0}); }), limit);
    EXPECT_EQ(syncErrorOf([] { checkTotals({0, VaultSyncState::maxEncodedBytes}); }), std::nullopt);
    EXPECT_EQ(syncErrorOf([] { checkTotals({0, VaultSyncState::maxEncodedBytes + 1}); }), limit);
}

// With every head that is valid on its own already checked, only the re-derivation is left out: the register
// rules, the value ids and the totals give the same outcome.
TEST(VaultSyncState, CheckedRevisionsKeepEveryOutcome) {
    for (const RuleCase& c : ruleCases()) {
        const VaultSyncState state = c.build();
        VaultSyncState::CheckedRevisions checked;
        // Caches each head that passes its own check, with its encoded size, and leaves out heads
        // that fail, so tampered heads are still checked in full.
        const auto remember = [&](const auto& registers) {
            for (const auto& heads : registers)
                for (const auto& head : heads)
                    if (!syncErrorOf([&] { head.validate(); }))
                        checked.insert(head.id, head.validatedEncodedSize());
        };
        remember(state.entries);
        remember(state.folders);
        // With the cache, the outcome must match the uncached run of the same case.
        EXPECT_EQ(syncErrorOf([&] { state.validate(checked); }), c.error) << c.name;
    }
}

TEST(VaultSyncState, ValidationRemembersTheRevisionsItChecked) {
    VaultSyncState state = stateWithEntries(3);
    state.folders.insert(uuidText(key(9)), {legacyFolder(key(9), QStringLiteral("F"))});
    VaultSyncState::CheckedRevisions checked;
    state.validate(checked);
    // Three entry heads and one folder head, each cached once.
    ASSERT_EQ(checked.size(), 4);
    for (const auto& heads : state.entries)
        EXPECT_EQ(checked.value(heads[0].id), json::compact(heads[0].toJson()).size());

    // A revision that fails its own check is not remembered.
    VaultSyncState tampered = state;
    tampered.entries[uuidText(key(1))][0].value->title = QStringLiteral("X");
    // The new id is absent from the cache, so the head is checked in full, fails and is not added.
    tampered.entries[uuidText(key(1))][0].id = fakeDigest(1);
    EXPECT_EQ(syncErrorOf([&] { tampered.validate(checked); }), invalid);
    EXPECT_FALSE(checked.contains(fakeDigest(1)));
}

// Which fault a state with several reports: schema and counts first, then the entry registers key by key
// (form, head count, order, ancestry, each head), then the folder registers, then the totals.
TEST(VaultSyncState, ValidationOrderDecidesTheReportedFault) {
    struct Case {
        const char* name;
        std::function<VaultSyncState()> build;
        VaultSyncError::Code error;
    };
    // Changing the title after creation breaks the head's own check.
    auto tampered = [](VaultSyncState s) {
        s.entries[uuidText(key(1))][0].value->title = "X";
        return s;
    };
    const Case cases[] = {
        {"schema before a tampered head",
         [&] {
             auto s = tampered(stateWithEntries(1));
             // Schema 0 is refused like schema 2, and it is reported before the tampered head is
             // reached.
             s.schema = 0;
             return s;
         },
         limit},
        {"entry registers before folder registers",
         [&] {
             auto s = tampered(stateWithEntries(1));
             // The lower-case folder key would fail too, but the tampered entry is reported first.
             s.folders.insert("lower", {legacyFolder(key(9), "F")});
             return s;
         },
         invalid},
        {"heads before the record total",
         [&] {
             auto s = withRecords(8, 1);
             // The ninth register gets a head that fails its own check, and it is reported ahead
             // of the 65537-record total.
             s.entries[uuidText(key(9))] = {SyncRevision<VaultEntry>::make(std::nullopt, legacyActor, 1, {})};
             return s;
         },
         invalid},
        {"head count before head order",
         [] {
             return withOneEntry([](auto& h) {
                 // 33 reversed heads break both the count and the order; the count is reported.
                 h = headsOf(key(1), 33);
                 std::reverse(h.begin(), h.end());
             });
         },
         limit},
        {"head order before a head's own rules",
         [] {
             return withOneEntry([](auto& h) {
                 h = headsOf(key(1), 2);
                 std::swap(h[0], h[1]);
                 // The changed counter would fail the head's own rules, but the swapped order is
                 // reported first.
                 h[1].counter = 7;
             });
         },
         invalid},
    };
    for (const Case& c : cases) {
        const VaultSyncState state = c.build();
        EXPECT_EQ(syncErrorOf([&] { state.validate(); }), c.error) << c.name;
    }
}

// joined() keeps every revision from both lists that no other revision supersedes, sorted by id.
TEST(RevisionJoin, KeepsWhatNothingSupersedes) {
    const auto a = legacyEntry(key(1), "A");
    const auto b = legacyEntry(key(1), "B");
    const auto later = SyncRevision<VaultEntry>::make(entry(key(1), "C"), uuidText(actorA), 1, {a.id, b.id});
    // Joining a list with itself gives the same heads, sorted whatever the input order.
    EXPECT_EQ(detail::joined<VaultEntry>({b, a}, {b, a}), sortedById(EntryHeads{a, b}));
    // A revision naming both heads as ancestors replaces them, from either side of the join.
    EXPECT_EQ(detail::joined<VaultEntry>({a, b}, {later}), EntryHeads{later});
    EXPECT_EQ(detail::joined<VaultEntry>({later}, {a}), EntryHeads{later});

    auto otherActor = a;
    otherActor.actor = uuidText(actorB);
    // The same id with a different actor is an immutableConflict.
    EXPECT_EQ(syncErrorOf([&] { detail::joined<VaultEntry>({a}, {otherActor}); }), immutableConflict);
    // Two empty lists give invalid, since a register may not be empty.
    EXPECT_EQ(syncErrorOf([] { detail::joined<VaultEntry>({}, {}); }), invalid);
    // Two revisions that supersede each other leave nothing.
    auto cycleA = a;
    auto cycleB = b;
    cycleA.ancestors = {b.id};
    cycleB.ancestors = {a.id};
    // Each lists the other as ancestor, so neither survives and the empty result is reported as
    // invalid.
    EXPECT_EQ(syncErrorOf([&] { detail::joined<VaultEntry>({cycleA}, {cycleB}); }), invalid);
}

TEST(VaultSyncStateMerge, ConcurrentEditsBecomeSortedHeads) {
    VaultSyncState base;
    base.ingestLegacy({entry(key(1), "Mail")}, {Folder{.id = key(2), .name = "Privat"}});
    // Both edits observe the single legacy head, so neither supersedes the other.
    const QSet<QString> seen{base.entries[uuidText(key(1))][0].id};
    VaultSyncState a = base;
    VaultSyncState b = base;
    a.setEntry(key(1), entry(key(1), "Mail A"), seen, actorA, 1);
    b.setEntry(key(1), entry(key(1), "Mail B"), seen, actorB, 1);
    b.setEntry(key(3), entry(key(3), "Neu"), {}, actorB, 2);

    const VaultSyncState merged = a.merging(b);
    const auto heads = merged.entries[uuidText(key(1))];
    ASSERT_EQ(heads.size(), 2);
    // The two concurrent heads are ordered by ascending id.
    EXPECT_LT(heads[0].id, heads[1].id);
    EXPECT_EQ(merged.entries.size(), 2);
    EXPECT_EQ(merged.folders, base.folders);
    // Merging a state with itself changes nothing.
    EXPECT_EQ(a.merging(a), a);
}

TEST(VaultSyncStateMerge, ExceedingTheHeadLimitFailsAndLeavesTheReceiver) {
    VaultSyncState receiver;
    // 32 heads is the register limit, and one more distinct head from the other side makes 33.
    receiver.entries.insert(uuidText(key(1)), headsOf(key(1), 32));
    VaultSyncState other;
    other.entries.insert(uuidText(key(1)), {legacyEntry(key(1), "one more")});
    const VaultSyncState before = receiver;
    EXPECT_EQ(syncErrorOf([&] { receiver = receiver.merging(other); }), limit);
    // merging() returns a new state, so the failed assignment leaves the receiver as it was.
    EXPECT_EQ(receiver, before);
    // An invalid argument is reported before anything is joined.
    other.entries[uuidText(key(1))][0].counter = 3;
    EXPECT_EQ(syncErrorOf([&] { receiver.merging(other); }), invalid);
}

// Installations that record different edits on a shared base, in a fixed pseudo-random pattern.
TEST(VaultSyncStateMerge, CommutativeAndIdempotentOnGeneratedStates) {
    VaultSyncState base;
    QList<VaultEntry> items;
    for (int i = 1; i <= 6; ++i)
        items.append(entry(key(i), QStringLiteral("E%1").arg(i)));
    base.ingestLegacy(items, {});
    // Four seeds, each giving a fixed pseudo-random sequence, so runs repeat exactly.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        VaultSyncState sides[2] = {base, base};
        unsigned value = seed;
        for (int step = 0; step < 8; ++step) {
            // Steps alternate sides. Bits of value choose one of seven keys, key(7) being absent
            // from the base. They also decide whether the first current head is observed, and they
            // make about one step in five a deletion.
            value = value * 1103515245u + 12345u;
            VaultSyncState& side = sides[step % 2];
            const QUuid origin = key(int(value >> 8) % 7 + 1);
            const auto heads = side.entries.value(uuidText(origin));
            QSet<QString> observing;
            if (!heads.isEmpty() && (value & 1))
                observing.insert(heads[0].id);
            const bool deletion = (value >> 4) % 5 == 0;
            side.setEntry(origin,
                          deletion ? std::nullopt : std::optional(entry(origin, QStringLiteral("s%1").arg(step))),
                          observing, step % 2 ? actorB : actorA, quint64(step + 1));
        }
        // Merging must be commutative and idempotent, and absorbing either side again must change
        // nothing.
        const VaultSyncState ab = sides[0].merging(sides[1]);
        EXPECT_EQ(ab, sides[1].merging(sides[0])) << seed;
        EXPECT_EQ(ab.merging(sides[0]), ab) << seed;
        EXPECT_EQ(ab.merging(ab), ab) << seed;
    }
}

} // namespace
} // namespace hortel
