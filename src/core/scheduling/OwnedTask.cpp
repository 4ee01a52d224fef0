#include "scheduling/OwnedTask.h"

#include <QtDebug>

namespace hortel::detail {

void reportUnhandledTaskError(const char* what) {
    // The store's tasks handle their own errors; one that escapes is a bug, but must not end the session.
    qWarning("A background task ended with an unhandled error: %s", what);
}

} // namespace hortel::detail
