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
    // that can be retried. A statement whose whole answer is not in by statement and cancel together, counted
    // from when the client started sending it, gives the connection up, so that neither a stalled server nor
    // one that trickles its answer holds the client.
    std::chrono::milliseconds lock{10000};
    std::chrono::milliseconds statement{120000};
};

} // namespace hortel
