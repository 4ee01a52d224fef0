/*
 * Checks that recording changes through VaultSyncStateBatch, through setEntry and setFolder with a
 * CheckedRevisions cache, or through a batch marked validated, ends with the same state, failing
 * index and error code as recording each change on a plain VaultSyncState. Changes are small
 * descriptions that apply turns into setEntry or setFolder calls, and run stops at the first
 * VaultSyncError. The table covers the head limit, the size bound, invalid counters, stale
 * observations, a base with a lower-case key and both register count limits; two further tests
 * cover validated() without changes and running totals under resolutions and deletions.
 */
#include "core/sync-model/RevisionFixtures.h"

#include "foundation/Json.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using namespace testing;

// Which heads a change records over: none, so it adds a head beside the existing ones; every
// current head of its register; or a made-up digest that matches no head.
enum class Observe { nothing, allHeads, gone };

struct Change {
    // Picks the folder register instead of the entry register.
    bool folder = false;
    // Passed to key() for both the register key and the value's id.
    int origin = 1;
    // No title records a deletion.
    std::optional<QString> title;
    Observe observe = Observe::nothing;
    // Counter 0 on a new entry fails with invalid in the table below.
    quint64 counter = 1;
};

struct Outcome {
    // -1 when every change went through, else the index of the first change that threw.
    qsizetype failedAt = -1;
    std::optional<VaultSyncError::Code> error;
    // Whatever the target shows after stopping; the targets must agree on it even when a change
    // failed.
    VaultSyncState state;
};

// Recording one change at a time against the revisions a session has already checked.
struct CheckedRecording {
    VaultSyncState state;
    // Revisions already checked, handed to every setEntry and setFolder so they can skip checking
    // them again.
    VaultSyncState::CheckedRevisions checked;

    void setEntry(const QUuid& origin, const std::optional<VaultEntry>& value, const QSet<QString>& observing,
                  const QUuid& actor, quint64 counter) {
        state.setEntry(origin, value, observing, actor, counter, checked);
    }
    void setFolder(const QUuid& origin, const std::optional<Folder>& value, const QSet<QString>& observing,
                   const QUuid& actor, quint64 counter) {
        state.setFolder(origin, value, observing, actor, counter, checked);
    }
};

// As a session holds them: the base's revisions checked when it passed validation.
CheckedRecording checkedRecording(const VaultSyncState& base) {
    CheckedRecording target{base, {}};
    // The cache is filled only for a base that passes; a base that breaks a rule starts with an
    // empty cache, so the first change must still find the fault.
    if (!syncErrorOf([&] { base.validate(); }))
        base.validate(target.checked);
    return target;
}

// A batch whose base was validated before its first change, when it passes.
VaultSyncStateBatch validatedBatch(const VaultSyncState& base) {
    VaultSyncStateBatch batch(base);
    // validated() is called only on a passing base, since it throws on a broken one.
    if (!syncErrorOf([&] { base.validate(); }))
        batch.validated();
    return batch;
}

// The viewOf overloads let apply and run read the current state of any of the three targets.
const VaultSyncState& viewOf(const VaultSyncState& state) {
    return state;
}
const VaultSyncState& viewOf(const CheckedRecording& target) {
    return target.state;
}
const VaultSyncState& viewOf(const VaultSyncStateBatch& batch) {
    return batch.state();
}

// An absent register gives an empty set through value().
template <typename T> QSet<QString> headIds(const VaultSyncState::Registers<T>& registers, int origin) {
    QSet<QString> ids;
    for (const auto& head : registers.value(uuidText(key(origin))))
        ids.insert(head.id);
    return ids;
}

template <typename Target> void apply(Target& target, const Change& change) {
    const VaultSyncState& state = viewOf(target);
    // Observe::nothing leaves observing empty.
    QSet<QString> observing;
    if (change.observe == Observe::allHeads)
        observing = change.folder ? headIds(state.folders, change.origin) : headIds(state.entries, change.origin);
    else if (change.observe == Observe::gone)
        observing = {fakeDigest(change.origin)};
    const QUuid origin = key(change.origin);
    if (change.folder) {
        const auto value = change.title ? std::optional(Folder{.id = origin, .name = *change.title}) : std::nullopt;
        target.setFolder(origin, value, observing, actorA, change.counter);
    } else {
        const auto value = change.title ? std::optional(entry(origin, *change.title)) : std::nullopt;
        target.setEntry(origin, value, observing, actorA, change.counter);
    }
}

// Stops at the first change that fails, as the backup merge does.
template <typename Target> Outcome run(Target target, const QList<Change>& changes) {
    // run takes the target by value, so every call starts from its own copy of the base.
    Outcome outcome;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        try {
            apply(target, changes[i]);
        } catch (const VaultSyncError& error) {
            outcome.failedAt = i;
            outcome.error = error.code();
            break;
        }
    }
    outcome.state = viewOf(target);
    return outcome;
}

// One large entry that leaves room for exactly `room` further new registers like those of the table (same key
// and title lengths), with half of one to spare.
VaultSyncState nearSizeBound(int room) {
    // perRegister is the size one table-like register adds, free the room left under the bound.
    // Example: free 1000 and perRegister 100 with room 2 grow the argument by 1000 - 200 - 50 =
    // 750, leaving 250 bytes: two registers fit, a third does not.
    const VaultSyncState small = stateWithLargeEntry(1000);
    VaultSyncState probe = small;
    probe.setEntry(key(91), entry(key(91), "E91"), {}, actorA, 2);
    const qsizetype perRegister = encodedSize(probe) - encodedSize(small);
    const qsizetype free = VaultSyncState::maxEncodedBytes - encodedSize(small);
    return stateWithLargeEntry(1000 + free - room * perRegister - perRegister / 2);
}

// With nothing observed, each call adds one more concurrent head to key(1)'s register.
VaultSyncState withHeads(int count) {
    VaultSyncState state;
    for (int i = 1; i <= count; ++i)
        state.setEntry(key(1), entry(key(1), QStringLiteral("V%1").arg(i)), {}, actorB, quint64(i));
    return state;
}

struct BatchCase {
    const char* name;
    VaultSyncState base;
    QList<Change> changes;
    qsizetype failedAt;
    std::optional<VaultSyncError::Code> error;
};

TEST(RecordingBatch, GivesTheOutcomeOfRecordingEachChangeAlone) {
    // A register key in lower case breaks a rule that validation reports as limit.
    VaultSyncState lowerCaseKey = stateWithEntries(2);
    lowerCaseKey.entries.insert(uuidText(key(7)).toLower(), {legacyEntry(key(7), "E7")});
    // The fourth change has counter 0, but with room for two registers the third already fails on
    // size, so the earlier failure decides the outcome.
    const QList<Change> news{{.origin = 91, .title = "E91", .counter = 2},
                             {.origin = 92, .title = "E92", .counter = 3},
                             {.origin = 93, .title = "E93", .counter = 4},
                             {.origin = 94, .title = "E94", .counter = 0}};

    // In "33 heads midway" the second change adds a 33rd head to key(1)'s 32; in "entry registers
    // midway" the first new register fits and the second exceeds the entry register limit.
    const QList<BatchCase> cases{
        {"valid",
         stateWithEntries(3),
         {{.origin = 1, .title = "E1 neu", .observe = Observe::allHeads, .counter = 1},
          {.origin = 2, .title = std::nullopt, .observe = Observe::allHeads, .counter = 2},
          {.origin = 3, .title = "Variante", .counter = 3},
          {.origin = 3, .title = "Gelöst", .observe = Observe::allHeads, .counter = 4},
          {.origin = 8, .title = "Neu", .counter = 5},
          {.folder = true, .origin = 1, .title = "Ordner", .counter = 6},
          {.folder = true, .origin = 1, .title = "Umbenannt", .observe = Observe::allHeads, .counter = 7},
          {.origin = 2, .title = "Wieder da", .counter = 8}},
         -1,
         std::nullopt},
        {"33 heads midway",
         withHeads(32),
         {{.origin = 2, .title = "Anderer", .counter = 1},
          {.origin = 1, .title = "Noch einer", .counter = 2},
          {.origin = 3, .title = "Danach", .counter = 3}},
         1,
         VaultSyncError::Code::limit},
        {"size bound midway, an invalid counter after it", nearSizeBound(2), news, 2, VaultSyncError::Code::limit},
        {"invalid value midway",
         stateWithEntries(2),
         {{.origin = 5, .title = "E5", .counter = 1},
          {.origin = 6, .title = "E6", .counter = 0},
          {.origin = 7, .title = "E7", .counter = 2}},
         1,
         VaultSyncError::Code::invalid},
        {"invalid value first",
         stateWithEntries(2),
         {{.origin = 5, .title = "E5", .counter = 0}, {.origin = 6, .title = "E6", .counter = 1}},
         0,
         VaultSyncError::Code::invalid},
        {"stale midway",
         stateWithEntries(2),
         {{.origin = 1, .title = "E1 neu", .observe = Observe::allHeads, .counter = 1},
          {.origin = 2, .title = "E2 neu", .observe = Observe::gone, .counter = 2}},
         1,
         VaultSyncError::Code::stale},
        {"a base state that breaks a rule",
         lowerCaseKey,
         {{.origin = 1, .title = "E1 neu", .observe = Observe::allHeads, .counter = 1}},
         0,
         VaultSyncError::Code::limit},
        {"entry registers midway",
         stateWithEntries(4095, 10),
         {{.origin = 1, .title = "E1", .counter = 1}, {.origin = 2, .title = "E2", .counter = 2}},
         1,
         VaultSyncError::Code::limit},
        {"folder registers midway, after an entry",
         [] {
             VaultSyncState state;
             // One short of maxFolderRegisters: the first folder fills the limit, the entry does
             // not count toward it, and the second folder fails.
             for (int i = 10; i < 10 + int(VaultSyncState::maxFolderRegisters) - 1; ++i)
                 state.folders.insert(uuidText(key(i)), {legacyFolder(key(i), QStringLiteral("F%1").arg(i))});
             return state;
         }(),
         {{.folder = true, .origin = 1, .title = "F1", .counter = 1},
          {.origin = 2, .title = "E2", .counter = 2},
          {.folder = true, .origin = 3, .title = "F3", .counter = 3}},
         2,
         VaultSyncError::Code::limit},
    };

    for (const BatchCase& batchCase : cases) {
        SCOPED_TRACE(batchCase.name);
        // Recording on a plain state is the reference the table's failedAt and error are checked
        // against.
        const Outcome alone = run(batchCase.base, batchCase.changes);
        const Outcome batched = run(VaultSyncStateBatch(batchCase.base), batchCase.changes);
        EXPECT_EQ(alone.failedAt, batchCase.failedAt);
        EXPECT_EQ(alone.error, batchCase.error);
        EXPECT_EQ(batched.failedAt, alone.failedAt);
        EXPECT_EQ(batched.error, alone.error);
        EXPECT_EQ(batched.state, alone.state);
        // A prefilled cache or a batch already marked validated must not change any outcome,
        // broken bases included.
        for (const Outcome& other : {run(checkedRecording(batchCase.base), batchCase.changes),
                                     run(validatedBatch(batchCase.base), batchCase.changes)}) {
            EXPECT_EQ(other.failedAt, alone.failedAt);
            EXPECT_EQ(other.error, alone.error);
            EXPECT_EQ(other.state, alone.state);
        }
    }
}

// Nothing recorded: the state is still validated as a whole before it is relied on.
TEST(RecordingBatch, ValidatedChecksAStateWithoutChanges) {
    VaultSyncState lowerCaseKey = stateWithEntries(2);
    lowerCaseKey.entries.insert(uuidText(key(7)).toLower(), {legacyEntry(key(7), "E7")});
    VaultSyncStateBatch broken(lowerCaseKey);
    // validated() throws limit for the broken base and leaves its state as it was.
    EXPECT_EQ(syncErrorOf([&] { broken.validated(); }), limit);
    EXPECT_EQ(broken.state(), lowerCaseKey);

    VaultSyncStateBatch fine(stateWithEntries(2));
    // On a passing base validated() returns the state unchanged.
    EXPECT_EQ(fine.validated(), stateWithEntries(2));
}

// Totals carried from change to change must follow registers that shrink as well as grow.
TEST(RecordingBatch, ResolutionsAndDeletionsKeepTheRunningTotalsExact) {
    // Three concurrent heads, so the first resolution shrinks the register from three heads to
    // one.
    VaultSyncState base = withHeads(3);
    VaultSyncStateBatch batch(base);
    VaultSyncState alone = base;
    // Each round resolves over all heads and then deletes over the result, so the register keeps
    // changing size while the batch carries its totals along.
    for (quint64 round = 10; round < 14; ++round) {
        const Change resolve{
            .origin = 1, .title = QStringLiteral("R%1").arg(round), .observe = Observe::allHeads, .counter = round};
        const Change remove{.origin = 1, .title = std::nullopt, .observe = Observe::allHeads, .counter = round + 100};
        for (const Change& change : {resolve, remove}) {
            apply(batch, change);
            apply(alone, change);
        }
    }
    EXPECT_EQ(batch.state(), alone);
    // Near the bound, a deletion changes the size before the next registers come in.
    const VaultSyncState fitted = nearSizeBound(2);
    // Deleting 91 after adding it changes the size before 92 and onward come in; the batch must
    // fail at the same change as the plain state.
    const QList<Change> changes{{.origin = 91, .title = "E91", .counter = 2},
                                {.origin = 91, .title = std::nullopt, .observe = Observe::allHeads, .counter = 3},
                                {.origin = 92, .title = "E92", .counter = 4},
                                {.origin = 93, .title = "E93", .counter = 5},
                                {.origin = 94, .title = "E94", .counter = 6}};
    const Outcome batched = run(VaultSyncStateBatch(fitted), changes);
    const Outcome each = run(fitted, changes);
    // Recording must get at least as far as E92 before any failure.
    EXPECT_GE(each.failedAt, 2);
    EXPECT_EQ(batched.failedAt, each.failedAt);
    EXPECT_EQ(batched.state, each.state);
    // take() on the moved batch hands out its state, which must equal the plain state from the
    // rounds above.
    EXPECT_EQ(std::move(batch).take(), alone);
}

} // namespace
} // namespace hortel
