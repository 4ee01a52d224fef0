#pragma once

#include "sync-model/VaultSyncState.h"

#include <QHash>
#include <QString>

namespace hortel::detail {

// Shared encoding lengths of revisions that passed their own validation, by id.
using EncodedSizes = VaultSyncState::CheckedRevisions;

// What a register or a whole state adds to the two totals that validate() bounds.
struct StateTotals {
    qint64 records = 0;
    qsizetype bytes = 0;

    friend bool operator==(const StateTotals&, const StateTotals&) = default;
};

// The parts of the state's shared encoding around its registers, {"entries":…,"folders":…,"schema":1}, and
// around one register, "<36-character key>":[…].
inline constexpr qsizetype stateFrameBytes = 34;
inline constexpr qsizetype registerFrameBytes = 41;

// Which heads whose id is in `sizes` are not validated again: none; every one (in a state made only of revisions
// that passed); or, in a received state whose ids prove nothing yet, those identical to the head of that id in the
// same register of a trusted state that passed.
enum class Known { none, byId, byContent };

// The register rules of one key in validate()'s order. A head that `known` (with `trusted`, the trusted state's
// heads of this key, if any) takes as checked is not validated again; every other head is, and its size is added
// to `sizes`. Sizes are looked up in `sizes` and then in `shared`, which is only read (and may be read by other
// threads meanwhile).
template <typename T>
StateTotals checkRegister(const QString& key, const VaultSyncState::Heads<T>& heads, EncodedSizes& sizes, Known known,
                          const VaultSyncState::Heads<T>* trusted = nullptr, const EncodedSizes* shared = nullptr);

// The whole of validate(), giving the totals of a state that passes. `trusted` is the state that Known::byContent
// compares with.
StateTotals checkState(const VaultSyncState& state, EncodedSizes& sizes, Known known,
                       const VaultSyncState* trusted = nullptr, const EncodedSizes* shared = nullptr);

// Throws VaultSyncError::limit when the totals are over the state's bounds, records first.
void checkTotals(const StateTotals& totals);

// What replacing the heads of one register of a state that passed changes in its totals (no `before`: the register
// is new), checking the new heads' register rules by id against `sizes`; the map's frame is the caller's.
template <typename T>
StateTotals registerChange(const QString& key, const VaultSyncState::Heads<T>* before,
                           const VaultSyncState::Heads<T>& after, EncodedSizes& sizes);

// The encoded bytes of one map around its registers: braces and the commas between them.
inline qsizetype mapFrameBytes(qsizetype registers) {
    return 2 + (registers > 0 ? registers - 1 : 0);
}

} // namespace hortel::detail
