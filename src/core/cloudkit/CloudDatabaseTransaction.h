#pragma once

#include "cloudkit/CloudDatabaseConnection.h"

namespace hortel {

// Runs body between begin and COMMIT; any failure rolls back (when the connection still stands) and passes on.
template <typename Body>
void inCloudDatabaseTransaction(CloudDatabaseConnection& connection, CloudDatabaseOperation& operation,
                                const char* begin, Body body) {
    connection.run(begin, {}, &operation);
    try {
        body();
        connection.run("COMMIT", {}, &operation);
    } catch (...) {
        try {
            if (connection.isOpen())
                connection.run("ROLLBACK");
        } catch (...) {
            // The first failure is the one to report; a broken connection is reopened by the next probe.
        }
        throw;
    }
}

} // namespace hortel
