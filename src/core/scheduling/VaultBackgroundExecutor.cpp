/*
 * Background work that was dropped surfaces as a changed session.
 */
#include "scheduling/VaultBackgroundExecutor.h"

#include "model/HortelError.h"

namespace hortel::detail {

void throwBackgroundWorkDropped() {
    throw HortelError::sessionChanged();
}

} // namespace hortel::detail
