#pragma once

#include "sync-model/VaultSyncState.h"
#include "sync-model/VaultSyncStateChecks.h"

#include <optional>

namespace hortel {

// Joins received states into a local one, one after another, each with the outcome of VaultSyncState::merging()
// (errors included, and on failure nothing changes) at the cost of what is new: a received head identical to the
// head of its id in a state that passed is not validated again, and only registers whose head ids differ are joined and
// checked, against running totals. The local state passes validate(checked) at the first join, as merging()
// validates its receiver first.
class VaultSyncStateJoin {
public:
    VaultSyncStateJoin(VaultSyncState state, VaultSyncState::CheckedRevisions& checked);

    // The check a received state owes before joinChecked(): validate() with the same outcome, where a head identical
    // to the head of its id in `trusted` (a state that passed validate(known)) is not derived again. Returns the
    // revisions it derived, which `known` did not hold. Reads nothing shared but its arguments; runs on any thread.
    static VaultSyncState::CheckedRevisions checkReceived(const VaultSyncState& received, const VaultSyncState& trusted,
                                                          const VaultSyncState::CheckedRevisions& known);

    // Validates the local state unless a join did: the first error merging() can report.
    void validateState();
    // Becomes merging(received).
    void join(const VaultSyncState& received);
    // The same for a state that passed checkReceived() against a state this join holds or held, which derived
    // `derived`.
    void joinChecked(const VaultSyncState& received, const VaultSyncState::CheckedRevisions& derived);

    const VaultSyncState& state() const { return state_; }
    // Whether any join changed the state it started from.
    bool changed() const { return changed_; }
    VaultSyncState take() && { return std::move(state_); }

private:
    void joinValidated(const VaultSyncState& received);

    VaultSyncState state_;
    VaultSyncState::CheckedRevisions& checked_;
    std::optional<detail::StateTotals> totals_;
    bool changed_ = false;
};

} // namespace hortel
