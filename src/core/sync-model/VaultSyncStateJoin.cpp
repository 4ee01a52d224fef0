#include "sync-model/VaultSyncStateJoin.h"

#include "foundation/CacheCheck.h"
#include "sync-model/RevisionJoin.h"
#include "sync-model/VaultSyncError.h"

#include <algorithm>
#include <vector>

namespace hortel {
namespace {

template <typename T> struct RegisterChange {
    QString key;
    // The local heads it replaces; none for a new register.
    const VaultSyncState::Heads<T>* before;
    VaultSyncState::Heads<T> after;
};

// The registers whose heads joining `received` into `local` changes, in key order, found in one walk through both
// sorted maps. Equal head ids need no join: a valid register joined with itself is itself. The join's own errors
// pass, in the order merging() meets them.
template <typename T>
std::vector<RegisterChange<T>> changesOf(const VaultSyncState::Registers<T>& local,
                                         const VaultSyncState::Registers<T>& received) {
    std::vector<RegisterChange<T>> changes;
    auto mine = local.cbegin();
    for (auto it = received.cbegin(); it != received.cend(); ++it) {
        while (mine != local.cend() && mine.key() < it.key())
            ++mine;
        if (mine == local.cend() || mine.key() != it.key()) {
            changes.push_back({it.key(), nullptr, detail::joined({}, *it)});
        } else if (!detail::sameHeadIds(*mine, *it)) {
            VaultSyncState::Heads<T> heads = detail::joined(*mine, *it);
            if (!detail::sameHeadIds(heads, *mine))
                changes.push_back({it.key(), &*mine, std::move(heads)});
        }
    }
    return changes;
}

template <typename T> qsizetype addedRegisters(const std::vector<RegisterChange<T>>& changes) {
    return std::count_if(changes.cbegin(), changes.cend(), [](const auto& change) { return !change.before; });
}

// The changed registers' rules in key order and what they change in the totals.
template <typename T>
void addChanges(const std::vector<RegisterChange<T>>& changes, detail::StateTotals& totals,
                detail::EncodedSizes& sizes) {
    for (const RegisterChange<T>& change : changes) {
        const detail::StateTotals delta = detail::registerChange(change.key, change.before, change.after, sizes);
        totals.records += delta.records;
        totals.bytes += delta.bytes;
    }
}

template <typename T> void apply(std::vector<RegisterChange<T>>& changes, VaultSyncState::Registers<T>& registers) {
    for (RegisterChange<T>& change : changes)
        registers.insert(change.key, std::move(change.after));
}

} // namespace

VaultSyncStateJoin::VaultSyncStateJoin(VaultSyncState state, VaultSyncState::CheckedRevisions& checked)
    : state_(std::move(state)), checked_(checked) {}

VaultSyncState::CheckedRevisions VaultSyncStateJoin::checkReceived(const VaultSyncState& received,
                                                                   const VaultSyncState& trusted,
                                                                   const VaultSyncState::CheckedRevisions& known) {
    VaultSyncState::CheckedRevisions derived;
    cachecheck::verified(
        "the revisions already validated",
        [&] { detail::checkState(received, derived, detail::Known::byContent, &trusted, &known); },
        [&] { received.validate(); });
    return derived;
}

void VaultSyncStateJoin::validateState() {
    if (totals_)
        return;
    totals_ = cachecheck::verified(
        "the revisions already validated", [&] { return detail::checkState(state_, checked_, detail::Known::byId); },
        [&] {
            detail::EncodedSizes fresh;
            return detail::checkState(state_, fresh, detail::Known::none);
        });
}

void VaultSyncStateJoin::join(const VaultSyncState& received) {
    validateState();
    checked_.insert(checkReceived(received, state_, checked_));
    joinValidated(received);
}

void VaultSyncStateJoin::joinChecked(const VaultSyncState& received, const VaultSyncState::CheckedRevisions& derived) {
    validateState();
    checked_.insert(derived);
    joinValidated(received);
}

// Both states have passed, so only the changed registers can break a rule: the first one that does is the one a
// check of the whole result reports, and the totals come last, as there.
void VaultSyncStateJoin::joinValidated(const VaultSyncState& received) {
    const auto joinWhatIsNew = [&] {
        auto entries = changesOf(state_.entries, received.entries);
        auto folders = changesOf(state_.folders, received.folders);
        const qsizetype entryCount = state_.entries.size() + addedRegisters(entries);
        const qsizetype folderCount = state_.folders.size() + addedRegisters(folders);
        if (entryCount > VaultSyncState::maxEntryRegisters || folderCount > VaultSyncState::maxFolderRegisters)
            throw VaultSyncError::limit();
        detail::StateTotals totals = *totals_;
        totals.bytes += detail::mapFrameBytes(entryCount) - detail::mapFrameBytes(state_.entries.size()) +
                        detail::mapFrameBytes(folderCount) - detail::mapFrameBytes(state_.folders.size());
        addChanges(entries, totals, checked_);
        addChanges(folders, totals, checked_);
        detail::checkTotals(totals);
        changed_ = changed_ || !entries.empty() || !folders.empty();
        apply(entries, state_.entries);
        apply(folders, state_.folders);
        totals_ = totals;
    };
    if constexpr (!cachecheck::enabled) {
        joinWhatIsNew();
    } else {
        const VaultSyncState before = state_;
        cachecheck::verified(
            "the join of what is new",
            [&] {
                joinWhatIsNew();
                return state_;
            },
            [&] { return before.merging(received); });
    }
}

} // namespace hortel
