#pragma once

#include "cloudkit/CloudConnectionService.h"
#include "cloudkit/CloudDatabaseOperation.h"
#include "cloudkit/CloudDatabaseRows.h"
#include "cloudkit/CloudDatabaseTimeouts.h"
#include "cloudkit/CloudHostLookup.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

namespace hortel {

class CloudDatabaseError;

// The client's one connection to the cloud database, used by one thread at a time, which never waits past a
// deadline: looking the host up, connecting, sending, and every statement are bounded, and a cancel ends the
// wait at once. The account behind it is whatever the connection service names: this class never holds
// credentials itself. Over TCP it speaks only TLS, and verifies the server unless the service entry names
// verify-ca or require.
class CloudDatabaseConnection {
public:
    // How a connection attempt ended. unreachable: no server answered in time, the one that did takes no
    // connections now, or it ended the connection without a word (a network failure, no matter of the account);
    // a server that fails to prove itself over TLS, and a cancel, are couldNotDetermine; a service entry whose
    // sslmode may send the password without TLS is insecure (nothing was sent).
    enum class Status { available, noAccount, temporarilyUnavailable, unreachable, couldNotDetermine, insecure };

    // Host names are looked up with resolver; tests hand in one that never answers.
    explicit CloudDatabaseConnection(CloudDatabaseTimeouts timeouts = {},
                                     CloudHostResolver resolver = CloudHostLookup::resolveWithSystem);
    CloudDatabaseConnection(const CloudDatabaseConnection&) = delete;
    CloudDatabaseConnection& operator=(const CloudDatabaseConnection&) = delete;
    ~CloudDatabaseConnection();

    // Keeps a working connection to the service, or opens one and sets the session's time-outs; any failure
    // leaves it closed. Cancelling operation ends the attempt.
    Status open(const QString& service, const CloudDatabaseOperation* operation = nullptr);
    bool isOpen() const;
    void close();
    // The open connection's socket, -1 when closed; for checks of its options.
    int socket() const;

    // One statement with text parameters (a null QByteArray is SQL NULL), or raw bytes where binaryParameters
    // marks them. Throws CloudDatabaseError: the server's error by its SQLSTATE (the server's own statement
    // time-out as serviceUnavailable), operationCancelled once operation was cancelled, invalidArguments for a
    // text parameter holding a zero byte (which would end it early), networkFailure when the connection broke
    // or the answer was not in by the statement time-out and its grace (it is then closed). sql is one of the program's
    // fixed texts: the session keeps each parsed and planned from its first use until the connection closes.
    CloudDatabaseRows run(const char* sql, const QList<QByteArray>& parameters = {},
                          const CloudDatabaseOperation* operation = nullptr, bool binaryAnswer = false,
                          const QList<bool>& binaryParameters = {});

    // The time connecting may take for a service's connect_timeout text as libpq reads it (whole seconds, at
    // least two), or fallback where libpq would wait without end.
    static std::chrono::milliseconds connectTimeout(const QByteArray& value, std::chrono::milliseconds fallback);

private:
    using Clock = std::chrono::steady_clock;
    struct ResultDeleter {
        void operator()(pg_result* result) const;
    };
    using Result = std::unique_ptr<pg_result, ResultDeleter>;

    // The endpoints with every host name looked up, within the deadline; nothing when it passed, the operation
    // was cancelled, or no name had an address.
    std::optional<QList<CloudConnectionService::Endpoint>>
    lookedUp(const QList<CloudConnectionService::Endpoint>& endpoints, const CloudDatabaseOperation* operation,
             Clock::time_point deadline);
    CloudDatabaseRows runUntil(const char* sql, const QList<QByteArray>& parameters,
                               const CloudDatabaseOperation* operation, bool binaryAnswer,
                               const QList<bool>& binaryParameters, std::optional<Clock::time_point> deadline);
    // The name under which the server keeps sql parsed for this connection, prepared on first use.
    QByteArray prepared(const char* sql, int parameterCount, const CloudDatabaseOperation* operation,
                        std::optional<Clock::time_point> deadline);
    Result awaitStatement(const CloudDatabaseOperation* operation, std::optional<Clock::time_point> deadline);
    void requestCancel();
    [[noreturn]] void fail(pg_result* result, const CloudDatabaseOperation* operation);
    [[noreturn]] void giveUp(const CloudDatabaseError& error);

    const CloudDatabaseTimeouts timeouts_;
    const CloudHostResolver resolver_;
    // Lookups a deadline or a cancel left running, by host name: the next attempt waits for them again rather
    // than starting more.
    QHash<QByteArray, CloudHostLookup> lookups_;
    pg_conn* connection_ = nullptr;
    // The statements this connection's session has parsed and planned once, by their text.
    QHash<QByteArray, QByteArray> prepared_;
    qint64 preparedNames_ = 0;
    // Whether a cancel request of this connection is still under way; shared with the thread that sends it.
    std::shared_ptr<std::atomic<bool>> cancelUnderWay_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace hortel
