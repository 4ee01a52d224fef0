#include "cloudkit/CloudDatabaseConnection.h"

#include "cloudkit/CloudConnectStep.h"
#include "cloudkit/CloudDatabaseError.h"
#include "cloudkit/CloudDatabaseWait.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

namespace hortel {
namespace {

using Clock = std::chrono::steady_clock;

// While a cancelled statement still runs, the server is asked again this often: a request that reached the
// server just before the statement did is lost.
constexpr std::chrono::milliseconds cancelRepeat{50};

// What the client connects with beyond the service entry: the encoding, keep-alives, the sslmode it settled on,
// and the addresses it looked up, each with its host name, which the server's certificate must name.
class ConnectionParameters {
public:
    using Endpoint = CloudConnectionService::Endpoint;

    ConnectionParameters(const QByteArray& service, CloudConnectionService::Tls tls, const QList<Endpoint>& endpoints,
                         const QList<Endpoint>& named) {
        add("service", service);
        add("client_encoding", "UTF8");
        // A connection whose peer vanished ends within about a minute, also while a statement waits for its
        // answer.
        add("keepalives", "1");
        add("keepalives_idle", "30");
        add("keepalives_interval", "10");
        add("keepalives_count", "3");
        add("tcp_user_timeout", "60000");
        if (tls == CloudConnectionService::Tls::verifyFull)
            add("sslmode", "verify-full");
        if (endpoints != named) {
            QByteArrayList hosts;
            QByteArrayList addresses;
            QByteArrayList ports;
            for (const Endpoint& endpoint : endpoints) {
                hosts.append(endpoint.host);
                addresses.append(endpoint.address);
                ports.append(endpoint.port);
            }
            add("host", hosts.join(','));
            add("hostaddr", addresses.join(','));
            add("port", ports.join(','));
        }
        keywords_.push_back(nullptr);
        values_.push_back(nullptr);
    }
    ConnectionParameters(const ConnectionParameters&) = delete;
    ConnectionParameters& operator=(const ConnectionParameters&) = delete;

    const char* const* keywords() const { return keywords_.data(); }
    const char* const* values() const { return values_.data(); }

private:
    void add(const char* keyword, QByteArray value) {
        texts_.push_back(std::move(value));
        keywords_.push_back(keyword);
        values_.push_back(texts_.back().constData());
    }

    std::deque<QByteArray> texts_;
    std::vector<const char*> keywords_;
    std::vector<const char*> values_;
};

// The SQLSTATE a refused connection reports in its message (the verbosity asks for nothing else).
QByteArray connectionSqlState(const QByteArray& message) {
    for (const QByteArray& line : message.split('\n')) {
        for (const char* severity : {"FATAL:  ", "ERROR:  ", "PANIC:  "}) {
            const qsizetype at = line.indexOf(severity);
            if (at < 0)
                continue;
            const QByteArray code = line.mid(at + qsizetype(qstrlen(severity))).trimmed();
            if (code.size() == 5)
                return code;
        }
    }
    return {};
}

// A server out of reach: no answer, a lost connection, or a server that takes no sessions now.
bool isNetworkFailure(CloudDatabaseError::Code code) {
    return code == CloudDatabaseError::Code::networkUnavailable || code == CloudDatabaseError::Code::networkFailure ||
           code == CloudDatabaseError::Code::serviceUnavailable;
}

// How an attempt ends that did not connect in time: a cancel leaves the account undetermined, a deadline found
// no server.
CloudDatabaseConnection::Status endedEarly(const CloudDatabaseOperation* operation) {
    return CloudDatabaseWait::cancelled(operation) ? CloudDatabaseConnection::Status::couldNotDetermine
                                                   : CloudDatabaseConnection::Status::unreachable;
}

} // namespace

void CloudDatabaseConnection::ResultDeleter::operator()(pg_result* result) const {
    PQclear(result);
}

CloudDatabaseConnection::CloudDatabaseConnection(CloudDatabaseTimeouts timeouts, CloudHostResolver resolver)
    : timeouts_(timeouts), resolver_(std::move(resolver)) {}

CloudDatabaseConnection::~CloudDatabaseConnection() {
    close();
}

bool CloudDatabaseConnection::isOpen() const {
    return connection_ && PQstatus(connection_) == CONNECTION_OK;
}

int CloudDatabaseConnection::socket() const {
    return connection_ ? PQsocket(connection_) : -1;
}

void CloudDatabaseConnection::close() {
    // The connection is non-blocking once open: its goodbye never waits on the socket.
    if (connection_)
        PQfinish(connection_);
    connection_ = nullptr;
    prepared_.clear();
    preparedNames_ = 0;
}

std::chrono::milliseconds CloudDatabaseConnection::connectTimeout(const QByteArray& value,
                                                                  std::chrono::milliseconds fallback) {
    const QByteArray trimmed = value.trimmed();
    int seconds = 0;
    const char* end = trimmed.constData() + trimmed.size();
    const auto [stop, error] = std::from_chars(trimmed.constData(), end, seconds);
    if (trimmed.isEmpty() || error != std::errc() || stop != end || seconds <= 0)
        return fallback;
    return std::chrono::seconds(std::max(seconds, 2));
}

CloudDatabaseConnection::Status CloudDatabaseConnection::open(const QString& service,
                                                              const CloudDatabaseOperation* operation) {
    // Reading what waits on the socket notices a connection the server has ended meanwhile.
    if (isOpen() && PQconsumeInput(connection_) && isOpen())
        return Status::available;
    close();
    // Where the connection goes and how is settled before anything is sent: the entry's TLS, then the hosts'
    // addresses within the deadline. libpq would look names up before it could be cancelled, and without end.
    const CloudConnectionService target = CloudConnectionService::read(service);
    const CloudConnectionService::Tls tls = target.tls();
    if (tls == CloudConnectionService::Tls::refused)
        return Status::insecure;
    const Clock::time_point deadline = Clock::now() + connectTimeout(target.connectTimeout, timeouts_.connect);
    const std::optional<QList<CloudConnectionService::Endpoint>> endpoints =
        lookedUp(target.endpoints, operation, deadline);
    if (!endpoints)
        return endedEarly(operation);

    const ConnectionParameters parameters(service.toUtf8(), tls, *endpoints, target.endpoints);
    connection_ = PQconnectStartParams(parameters.keywords(), parameters.values(), 0);
    if (!connection_)
        return Status::couldNotDetermine;
    // Errors then report just their SQLSTATE, which says what kind of failure it was in every language; also
    // the server's last words before it ends a connection.
    PQsetErrorVerbosity(connection_, PQERRORS_SQLSTATE);
    // libpq honours connect_timeout only when it connects blocking; this loop keeps the deadline itself.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    // Whether a server took the connection, and whether the peer had ended it by the end of libpq's last step.
    // libpq reports an end without a word from the server, and its own refusal of a server that failed to prove
    // itself over TLS, alike: as localised text without SQLSTATE. Only the first is the network.
    bool connected = false;
    bool endedByPeer = false;
    while (PQstatus(connection_) != CONNECTION_BAD && polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
        if (CloudDatabaseWait::cancelled(operation) || Clock::now() >= deadline) {
            close();
            return endedEarly(operation);
        }
        const int ready = CloudDatabaseWait::waitFor(
            PQsocket(connection_), polling == PGRES_POLLING_READING ? POLLIN : POLLOUT,
            operation ? operation->wakeDescriptor() : -1, CloudDatabaseWait::nextLook(operation, deadline));
        if (ready < 0)
            break;
        if (ready > 0) {
            const CloudConnectStep step(PQsocket(connection_));
            polling = PQconnectPoll(connection_);
            endedByPeer = step.peerEnded();
            connected =
                connected || (PQstatus(connection_) != CONNECTION_STARTED && PQstatus(connection_) != CONNECTION_BAD);
        }
    }
    if (PQstatus(connection_) == CONNECTION_OK) {
        try {
            if (PQsetnonblocking(connection_, 1) != 0)
                throw CloudDatabaseError(CloudDatabaseError::Code::networkFailure);
            // A statement that waits on a lock, or runs, past these ends with an error the caller may retry.
            runUntil("SELECT set_config('lock_timeout', $1, false), set_config('statement_timeout', $2, false)",
                     {QByteArray::number(qint64(timeouts_.lock.count())),
                      QByteArray::number(qint64(timeouts_.statement.count()))},
                     operation, false, {}, deadline);
        } catch (const CloudDatabaseError& error) {
            close();
            return isNetworkFailure(error.code()) ? Status::unreachable : Status::couldNotDetermine;
        }
        return Status::available;
    }
    const bool needsPassword = PQconnectionNeedsPassword(connection_) != 0;
    const QByteArray sqlState = connectionSqlState(PQerrorMessage(connection_));
    // No host to try: the service names no server (a missing entry, for one), which no retry changes.
    const bool hostTried = *PQhost(connection_) != '\0';
    close();
    if (needsPassword)
        return Status::noAccount;
    if (sqlState.isEmpty())
        return hostTried && (!connected || endedByPeer) ? Status::unreachable : Status::couldNotDetermine;
    const CloudDatabaseError::Code code = CloudDatabaseError::codeForSqlState(sqlState);
    if (code == CloudDatabaseError::Code::notAuthenticated)
        return Status::noAccount;
    if (code == CloudDatabaseError::Code::accountTemporarilyUnavailable)
        return Status::temporarilyUnavailable;
    return isNetworkFailure(code) ? Status::unreachable : Status::couldNotDetermine;
}

std::optional<QList<CloudConnectionService::Endpoint>>
CloudDatabaseConnection::lookedUp(const QList<CloudConnectionService::Endpoint>& endpoints,
                                  const CloudDatabaseOperation* operation, Clock::time_point deadline) {
    lookups_.removeIf([](const auto& lookup) { return lookup.value().isFinished(); });
    QList<CloudConnectionService::Endpoint> found;
    for (const CloudConnectionService::Endpoint& endpoint : endpoints) {
        if (endpoint.isLocalSocket() || !endpoint.address.isEmpty()) {
            found.append(endpoint);
            continue;
        }
        auto lookup = lookups_.find(endpoint.host);
        if (lookup == lookups_.end()) {
            try {
                lookup = lookups_.insert(endpoint.host, CloudHostLookup(endpoint.host, resolver_));
            } catch (const std::system_error&) {
                return std::nullopt;
            }
        }
        const std::optional<QList<QByteArray>> addresses = lookup->wait(operation, deadline);
        if (!addresses)
            return std::nullopt;
        lookups_.erase(lookup);
        for (const QByteArray& address : *addresses)
            found.append(CloudConnectionService::Endpoint{endpoint.host, address, endpoint.port});
    }
    // Without an address libpq would go to its default socket instead.
    if (found.isEmpty() && !endpoints.isEmpty())
        return std::nullopt;
    return found;
}

CloudDatabaseRows CloudDatabaseConnection::run(const char* sql, const QList<QByteArray>& parameters,
                                               const CloudDatabaseOperation* operation, bool binaryAnswer,
                                               const QList<bool>& binaryParameters) {
    return runUntil(sql, parameters, operation, binaryAnswer, binaryParameters, std::nullopt);
}

CloudDatabaseRows CloudDatabaseConnection::runUntil(const char* sql, const QList<QByteArray>& parameters,
                                                    const CloudDatabaseOperation* operation, bool binaryAnswer,
                                                    const QList<bool>& binaryParameters,
                                                    std::optional<Clock::time_point> deadline) {
    if (!isOpen())
        throw CloudDatabaseError(CloudDatabaseError::Code::networkFailure, QStringLiteral("not connected"));
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (qsizetype index = 0; index < parameters.size(); ++index) {
        const QByteArray& parameter = parameters[index];
        const bool binary = index < binaryParameters.size() && binaryParameters[index];
        // The server would read a text parameter only up to its first zero byte.
        if (!binary && parameter.contains('\0'))
            throw CloudDatabaseError(CloudDatabaseError::Code::invalidArguments,
                                     QStringLiteral("zero byte in a text parameter"));
        values.push_back(parameter.isNull() ? nullptr : parameter.constData());
        lengths.push_back(int(parameter.size()));
        formats.push_back(binary ? 1 : 0);
    }
    if (CloudDatabaseWait::cancelled(operation))
        throw CloudDatabaseError(CloudDatabaseError::Code::operationCancelled);
    const QByteArray name = prepared(sql, int(values.size()), operation, deadline);
    if (!PQsendQueryPrepared(connection_, name.constData(), int(values.size()), values.data(), lengths.data(),
                             formats.data(), binaryAnswer ? 1 : 0))
        fail(nullptr, operation);
    Result result = awaitStatement(operation, deadline);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(result.release(), operation);
    return CloudDatabaseRows(result.release());
}

QByteArray CloudDatabaseConnection::prepared(const char* sql, int parameterCount,
                                             const CloudDatabaseOperation* operation,
                                             std::optional<Clock::time_point> deadline) {
    const QByteArray text(sql);
    if (const auto known = prepared_.constFind(text); known != prepared_.cend())
        return *known;
    // Never a name used before in this session, whatever became of an earlier attempt.
    const QByteArray name = "hortel_" + QByteArray::number(++preparedNames_);
    if (!PQsendPrepare(connection_, name.constData(), sql, parameterCount, nullptr))
        fail(nullptr, operation);
    Result result = awaitStatement(operation, deadline);
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        fail(result.release(), operation);
    prepared_.insert(text, name);
    return name;
}

CloudDatabaseConnection::Result CloudDatabaseConnection::awaitStatement(const CloudDatabaseOperation* operation,
                                                                        std::optional<Clock::time_point> deadline) {
    // The server answers within its statement time-out, or reports that it ended the statement. An answer not
    // in whole by then and a grace, however much of it trickles in, is from a server or network that no longer
    // works.
    const Clock::time_point answeredBy = Clock::now() + timeouts_.statement + timeouts_.cancel;
    std::optional<Clock::time_point> cancelledUntil;
    Clock::time_point nextCancel{};
    Result first;
    for (;;) {
        const int flushing = PQflush(connection_);
        if (flushing < 0)
            fail(nullptr, operation);
        if (flushing == 0 && !PQisBusy(connection_)) {
            // The statement's results, then nothing once the server is ready for the next one.
            Result next(PQgetResult(connection_));
            if (!next)
                return first;
            if (!first)
                first = std::move(next);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (CloudDatabaseWait::cancelled(operation)) {
            if (!cancelledUntil)
                cancelledUntil = now + timeouts_.cancel;
            if (now >= *cancelledUntil)
                giveUp(CloudDatabaseError(CloudDatabaseError::Code::operationCancelled,
                                          QStringLiteral("the server did not end the cancelled statement")));
            if (now >= nextCancel) {
                requestCancel();
                nextCancel = now + cancelRepeat;
            }
        }
        if (now >= answeredBy || (deadline && now >= *deadline))
            giveUp(CloudDatabaseError(CloudDatabaseError::Code::networkFailure, QStringLiteral("no answer")));
        Clock::time_point until = std::min(answeredBy, deadline.value_or(answeredBy));
        if (cancelledUntil)
            until = std::min({until, *cancelledUntil, nextCancel});
        // Once cancelled the wake descriptor stays readable: from then on the cancel deadlines pace the loop.
        const int wake = operation && !cancelledUntil ? operation->wakeDescriptor() : -1;
        const int ready = CloudDatabaseWait::waitFor(PQsocket(connection_), short(POLLIN | (flushing ? POLLOUT : 0)),
                                                     wake, CloudDatabaseWait::nextLook(operation, until));
        if (ready < 0)
            giveUp(CloudDatabaseError(CloudDatabaseError::Code::networkFailure, QStringLiteral("poll")));
        if ((ready & POLLIN) && !PQconsumeInput(connection_))
            fail(nullptr, operation);
    }
}

void CloudDatabaseConnection::requestCancel() {
    if (cancelUnderWay_->exchange(true))
        return;
    pg_cancel* handle = PQgetCancel(connection_);
    if (!handle) {
        cancelUnderWay_->store(false);
        return;
    }
    // libpq sends the request over a new connection that waits without any time-out: on a thread of its own,
    // which nobody waits for. At most one is under way per connection; meanwhile the cancel deadline holds.
    try {
        std::thread([handle, underWay = cancelUnderWay_] {
            char message[256];
            PQcancel(handle, message, int(sizeof message));
            PQfreeCancel(handle);
            underWay->store(false);
        }).detach();
    } catch (const std::system_error&) {
        PQfreeCancel(handle);
        cancelUnderWay_->store(false);
    }
}

void CloudDatabaseConnection::giveUp(const CloudDatabaseError& error) {
    close();
    throw error;
}

void CloudDatabaseConnection::fail(pg_result* result, const CloudDatabaseOperation* operation) {
    const Result owned(result);
    const QByteArray message = result ? PQresultErrorMessage(result) : PQerrorMessage(connection_);
    const char* sqlState = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code = sqlState ? QByteArray(sqlState) : connectionSqlState(message);
    CloudDatabaseError::Code mapped =
        code.isEmpty() ? CloudDatabaseError::Code::networkFailure : CloudDatabaseError::codeForSqlState(code);
    // A statement the server ended without our asking: its own statement time-out.
    if (mapped == CloudDatabaseError::Code::operationCancelled && !CloudDatabaseWait::cancelled(operation))
        mapped = CloudDatabaseError::Code::serviceUnavailable;
    const CloudDatabaseError error(mapped, QString::fromUtf8(message).trimmed());
    if (!result || PQstatus(connection_) != CONNECTION_OK)
        giveUp(error);
    throw error;
}

} // namespace hortel
