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
};

// The parts of the state's shared encoding around its registers, {"entries":…,"folders":…,"schema":1}, and
// around one register, "<36-character key>":[…].
inline constexpr qsizetype stateFrameBytes = 34;
inline constexpr qsizetype registerFrameBytes = 41;

// The register rules of one key in validate()'s order. With headsValid, a head whose id is in `sizes` is a copy
// of one that passed validation and is not checked again; every other head is, and its size is added to `sizes`.
template <typename T>
StateTotals checkRegister(const QString& key, const VaultSyncState::Heads<T>& heads, EncodedSizes& sizes,
                          bool headsValid);

// The whole of validate(), giving the totals of a state that passes.
StateTotals checkState(const VaultSyncState& state, EncodedSizes& sizes, bool headsValid);

// Throws VaultSyncError::limit when the totals are over the state's bounds, records first.
void checkTotals(const StateTotals& totals);

// The encoded bytes of one map around its registers: braces and the commas between them.
inline qsizetype mapFrameBytes(qsizetype registers) {
    return 2 + (registers > 0 ? registers - 1 : 0);
}

} // namespace hortel::detail
