#pragma once

#include <chrono>

namespace hortel {

// How long the cloud client waits for its database. Tests shorten them.
struct CloudDatabaseTimeouts {
    // Connecting, unless the connection service names a connect_timeout of its own.
    std::chrono::milliseconds connect{10000};
    // From a cancel until the connection is given up when the server has not ended the statement by then.
    std::chrono::milliseconds cancel{5000};
    // The session's lock_timeout and statement_timeout: the server ends a statement past them with an error
    // that can be retried. A connection that stays silent longer than statement and cancel together is given
    // up, so a stalled server never holds the client.
    std::chrono::milliseconds lock{10000};
    std::chrono::milliseconds statement{120000};
};

} // namespace hortel
