/*
 * Records local edits and legacy imports into a vault sync state. replacement builds the new heads
 * of one register: it checks that every observed id is still a head, collects the ancestry the
 * edit supersedes, makes one revision and joins it with the current heads. The free record applies
 * this to a copy, validates the copy and only then replaces the state. VaultSyncStateBatch
 * validates the whole state once, on its first successful change, and then checks each later
 * change against the register totals it keeps.
 */
#include "foundation/UuidText.h"
#include "sync-model/RevisionJoin.h"
#include "sync-model/VaultSyncError.h"
#include "sync-model/VaultSyncState.h"
#include "sync-model/VaultSyncStateChecks.h"

#include <type_traits>

namespace hortel {
namespace {

// The revision depends only on the item, the fixed legacyActor, counter zero and no ancestors.
template <typename T> SyncRevision<T> legacyRevision(const T& item) {
    return SyncRevision<T>::make(item, legacyActor, 0, {});
}

// The register's new heads: one new revision over the observed heads, joined with the current ones.
template <typename T>
VaultSyncState::Heads<T> replacement(const VaultSyncState::Heads<T>& heads, const std::optional<T>& value,
                                     const QSet<QString>& observing, const QUuid& actor, quint64 counter) {
    QSet<QString> currentIds;
    for (const auto& head : heads)
        currentIds.insert(head.id);
    // An empty `observing` passes this check. The new revision then names no current head as an
    // ancestor.
    for (const QString& observed : observing) {
        if (!currentIds.contains(observed))
            throw VaultSyncError::stale();
    }
    // Only observed heads contribute, each with its own id and all its ancestors. For example, an
    // observed head h2 whose ancestors are {h1} gives {h1, h2}. Heads the editor did not observe
    // add nothing.
    QSet<QString> ancestors;
    for (const auto& head : heads) {
        if (!observing.contains(head.id))
            continue;
        for (const QString& ancestor : head.ancestors)
            ancestors.insert(ancestor);
        ancestors.insert(head.id);
    }
    // Naming the legacy id of the value makes a later legacy import of the same content a no-op.
    if (value)
        ancestors.insert(legacyRevision(*value).id);
    // A missing value makes this a deletion revision. The actor's UUID is stored as text.
    const auto revision = SyncRevision<T>::make(value, uuidText(actor), counter, ancestors);
    return detail::joined(heads, {revision});
}

// Without `checked`, the changed state is validated afresh.
template <typename T>
void record(VaultSyncState& state, VaultSyncState::Registers<T> VaultSyncState::*registers, const QUuid& origin,
            std::optional<T> value, const QSet<QString>& observing, const QUuid& actor, quint64 counter,
            VaultSyncState::CheckedRevisions* checked = nullptr) {
    // The stored item always carries the register's origin as its id, whatever id the caller
    // passed in.
    if (value)
        value->id = origin;
    const QString key = uuidText(origin);
    // For a register that does not exist yet, value() yields empty heads, so every observed id
    // counts as stale.
    const auto heads = replacement((state.*registers).value(key), value, observing, actor, counter);
    // The edit goes into a copy, and the copy is validated before it replaces the state. A
    // validation error therefore leaves `state` as it was, and a stale error is thrown even before
    // the copy is made.
    VaultSyncState changed = state;
    (changed.*registers).insert(key, heads);
    if (checked)
        changed.validate(*checked);
    else
        changed.validate();
    state = std::move(changed);
}

} // namespace

// If the same id appears twice in a list, both legacy revisions go into one register. merging
// validates both states and the result, so a failure leaves this state unchanged.
void VaultSyncState::ingestLegacy(const QList<VaultEntry>& legacyEntries, const QList<Folder>& legacyFolders) {
    VaultSyncState fresh;
    for (const VaultEntry& entry : legacyEntries)
        fresh.entries[uuidText(entry.id)].append(legacyRevision(entry));
    for (const Folder& folder : legacyFolders)
        fresh.folders[uuidText(folder.id)].append(legacyRevision(folder));
    *this = merging(fresh);
}

void VaultSyncState::setEntry(const QUuid& origin, const std::optional<VaultEntry>& value,
                              const QSet<QString>& observing, const QUuid& actor, quint64 counter) {
    record(*this, &VaultSyncState::entries, origin, value, observing, actor, counter);
}

void VaultSyncState::setFolder(const QUuid& origin, const std::optional<Folder>& value, const QSet<QString>& observing,
                               const QUuid& actor, quint64 counter) {
    record(*this, &VaultSyncState::folders, origin, value, observing, actor, counter);
}

void VaultSyncState::setEntry(const QUuid& origin, const std::optional<VaultEntry>& value,
                              const QSet<QString>& observing, const QUuid& actor, quint64 counter,
                              CheckedRevisions& checked) {
    record(*this, &VaultSyncState::entries, origin, value, observing, actor, counter, &checked);
}

void VaultSyncState::setFolder(const QUuid& origin, const std::optional<Folder>& value, const QSet<QString>& observing,
                               const QUuid& actor, quint64 counter, CheckedRevisions& checked) {
    record(*this, &VaultSyncState::folders, origin, value, observing, actor, counter, &checked);
}

// Only the first call runs the full check, with no revision taken as known. Later calls return the
// state as it is.
const VaultSyncState& VaultSyncStateBatch::validated() {
    if (!validated_) {
        detail::EncodedSizes sizes;
        const detail::StateTotals totals = detail::checkState(state_, sizes, detail::Known::none);
        sizes_ = std::move(sizes);
        records_ = totals.records;
        bytes_ = totals.bytes;
        validated_ = true;
    }
    return state_;
}

template <typename T>
void VaultSyncStateBatch::record(VaultSyncState::Registers<T> VaultSyncState::*registers, const QUuid& origin,
                                 std::optional<T> value, const QSet<QString>& observing, const QUuid& actor,
                                 quint64 counter) {
    if (value)
        value->id = origin;
    const QString key = uuidText(origin);
    auto& map = state_.*registers;
    const auto existing = map.constFind(key);
    // `current` is held by value, so it stays valid as the `before` that registerChange reads.
    const bool added = existing == map.cend();
    const VaultSyncState::Heads<T> current = added ? VaultSyncState::Heads<T>() : *existing;
    VaultSyncState::Heads<T> heads = replacement(current, value, observing, actor, counter);

    // Until the first change succeeds, each change is checked in full on a copy. The state and the
    // totals are replaced only after that check passes. If it throws, validated_ stays false and
    // the next change gets a full check again.
    if (!validated_) {
        VaultSyncState changed = state_;
        (changed.*registers).insert(key, heads);
        detail::EncodedSizes sizes;
        const detail::StateTotals totals = detail::checkState(changed, sizes, detail::Known::none);
        state_ = std::move(changed);
        sizes_ = std::move(sizes);
        records_ = totals.records;
        bytes_ = totals.bytes;
        validated_ = true;
        return;
    }

    // The rest of the state passed, so the first rule that this register breaks is the one validate() reports;
    // the totals come last, as there.
    const qsizetype maxRegisters =
        std::is_same_v<T, VaultEntry> ? VaultSyncState::maxEntryRegisters : VaultSyncState::maxFolderRegisters;
    // With 4096 entry registers already present, one more new register makes 4097, which exceeds
    // the limit and throws.
    if (added && map.size() + 1 > maxRegisters)
        throw VaultSyncError::limit();
    detail::StateTotals totals{records_, bytes_};
    // A new register adds one comma to the map's frame. Going from 1 register to 2 adds 1 byte,
    // while going from 0 to 1 adds nothing, since mapFrameBytes(0) and mapFrameBytes(1) are both
    // 2.
    if (added)
        totals.bytes += detail::mapFrameBytes(map.size() + 1) - detail::mapFrameBytes(map.size());
    const detail::StateTotals change = detail::registerChange(key, added ? nullptr : &current, heads, sizes_);
    totals.records += change.records;
    totals.bytes += change.bytes;
    // The totals are checked before the map is changed, so a limit error leaves the state and the
    // stored totals as they were.
    detail::checkTotals(totals);
    map.insert(key, std::move(heads));
    records_ = totals.records;
    bytes_ = totals.bytes;
}

void VaultSyncStateBatch::setEntry(const QUuid& origin, const std::optional<VaultEntry>& value,
                                   const QSet<QString>& observing, const QUuid& actor, quint64 counter) {
    record(&VaultSyncState::entries, origin, value, observing, actor, counter);
}

void VaultSyncStateBatch::setFolder(const QUuid& origin, const std::optional<Folder>& value,
                                    const QSet<QString>& observing, const QUuid& actor, quint64 counter) {
    record(&VaultSyncState::folders, origin, value, observing, actor, counter);
}

} // namespace hortel
