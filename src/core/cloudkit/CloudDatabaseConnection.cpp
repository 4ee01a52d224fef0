#include "cloudkit/CloudDatabaseConnection.h"

#include "cloudkit/CloudDatabaseError.h"

#include <QtEndian>

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <vector>

namespace hortel {
namespace {

// While a cancelled statement still runs, the server is asked again this often: a request that reached the
// server just before the statement did is lost.
constexpr int cancelRepeatMilliseconds = 50;

void sendCancel(pg_cancel* handle) noexcept {
    char message[256];
    PQcancel(handle, message, int(sizeof message));
}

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

} // namespace

void CloudDatabaseOperation::cancel() noexcept {
    cancelled_.store(true);
    std::lock_guard lock(mutex_);
    if (running_)
        sendCancel(running_);
}

bool CloudDatabaseOperation::beginStatement(pg_cancel* handle) {
    std::lock_guard lock(mutex_);
    if (cancelled_.load())
        return false;
    running_ = handle;
    return true;
}

void CloudDatabaseOperation::endStatement() {
    std::lock_guard lock(mutex_);
    running_ = nullptr;
}

void CloudDatabaseOperation::repeatCancel() noexcept {
    if (!cancelled_.load())
        return;
    std::lock_guard lock(mutex_);
    if (running_)
        sendCancel(running_);
}

CloudDatabaseRows::CloudDatabaseRows(pg_result* result) : result_(result) {}

CloudDatabaseRows::CloudDatabaseRows(CloudDatabaseRows&& other) noexcept : result_(other.result_) {
    other.result_ = nullptr;
}

CloudDatabaseRows::~CloudDatabaseRows() {
    if (result_)
        PQclear(result_);
}

int CloudDatabaseRows::count() const {
    return PQntuples(result_);
}

bool CloudDatabaseRows::isNull(int row, int column) const {
    return PQgetisnull(result_, row, column) != 0;
}

QByteArray CloudDatabaseRows::bytes(int row, int column) const {
    return QByteArray(PQgetvalue(result_, row, column), PQgetlength(result_, row, column));
}

qint64 CloudDatabaseRows::integer(int row, int column) const {
    const char* value = PQgetvalue(result_, row, column);
    if (PQfformat(result_, column) == 0)
        return QByteArray(value).toLongLong();
    switch (PQgetlength(result_, row, column)) {
    case 4:
        return qFromBigEndian<qint32>(value);
    case 8:
        return qFromBigEndian<qint64>(value);
    default:
        throw CloudDatabaseError(CloudDatabaseError::Code::internalError, QStringLiteral("integer width"));
    }
}

CloudDatabaseConnection::~CloudDatabaseConnection() {
    close();
}

bool CloudDatabaseConnection::isOpen() const {
    return connection_ && PQstatus(connection_) == CONNECTION_OK;
}

void CloudDatabaseConnection::close() {
    if (cancel_)
        PQfreeCancel(cancel_);
    cancel_ = nullptr;
    if (connection_)
        PQfinish(connection_);
    connection_ = nullptr;
}

CloudDatabaseConnection::Status CloudDatabaseConnection::open(const QString& service) {
    // Reading what waits on the socket notices a connection the server has ended meanwhile.
    if (isOpen() && PQconsumeInput(connection_) && isOpen())
        return Status::available;
    close();
    const QByteArray serviceName = service.toUtf8();
    const char* keywords[] = {"service", "client_encoding", nullptr};
    const char* values[] = {serviceName.constData(), "UTF8", nullptr};
    connection_ = PQconnectStartParams(keywords, values, 0);
    if (!connection_)
        return Status::couldNotDetermine;
    // Refusals then report just their SQLSTATE, which says what kind of refusal it was in every language.
    PQsetErrorVerbosity(connection_, PQERRORS_SQLSTATE);
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (PQstatus(connection_) != CONNECTION_BAD && polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
        pollfd waiting{PQsocket(connection_), short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (::poll(&waiting, 1, -1) < 0 && errno != EINTR)
            break;
        polling = PQconnectPoll(connection_);
    }
    if (PQstatus(connection_) == CONNECTION_OK) {
        PQsetErrorVerbosity(connection_, PQERRORS_DEFAULT);
        cancel_ = PQgetCancel(connection_);
        return Status::available;
    }
    const bool needsPassword = PQconnectionNeedsPassword(connection_) != 0;
    const QByteArray sqlState = connectionSqlState(PQerrorMessage(connection_));
    close();
    if (needsPassword)
        return Status::noAccount;
    if (sqlState.isEmpty())
        return Status::couldNotDetermine;
    switch (CloudDatabaseError::codeForSqlState(sqlState)) {
    case CloudDatabaseError::Code::notAuthenticated:
        return Status::noAccount;
    case CloudDatabaseError::Code::accountTemporarilyUnavailable:
        return Status::temporarilyUnavailable;
    default:
        return Status::couldNotDetermine;
    }
}

CloudDatabaseRows CloudDatabaseConnection::run(const char* sql, const QList<QByteArray>& parameters,
                                               CloudDatabaseOperation* operation, bool binaryAnswer,
                                               const QList<bool>& binaryParameters) {
    if (!isOpen())
        throw CloudDatabaseError(CloudDatabaseError::Code::networkFailure, QStringLiteral("not connected"));
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (qsizetype index = 0; index < parameters.size(); ++index) {
        const QByteArray& parameter = parameters[index];
        values.push_back(parameter.isNull() ? nullptr : parameter.constData());
        lengths.push_back(int(parameter.size()));
        formats.push_back(index < binaryParameters.size() && binaryParameters[index] ? 1 : 0);
    }
    if (operation && !operation->beginStatement(cancel_))
        throw CloudDatabaseError(CloudDatabaseError::Code::operationCancelled);
    struct EndStatement {
        CloudDatabaseOperation* operation;
        ~EndStatement() {
            if (operation)
                operation->endStatement();
        }
    } endStatement{operation};
    if (!PQsendQueryParams(connection_, sql, int(values.size()), nullptr, values.data(), lengths.data(), formats.data(),
                           binaryAnswer ? 1 : 0))
        fail(nullptr);
    while (PQisBusy(connection_)) {
        pollfd waiting{PQsocket(connection_), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, operation ? cancelRepeatMilliseconds : -1);
        if (ready < 0 && errno != EINTR)
            fail(nullptr);
        if (ready == 0 && operation)
            operation->repeatCancel();
        if (ready > 0 && !PQconsumeInput(connection_))
            fail(nullptr);
    }
    pg_result* result = PQgetResult(connection_);
    // Drain the rest, so that the connection is ready for the next statement.
    while (pg_result* extra = PQgetResult(connection_))
        PQclear(extra);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(result);
    return CloudDatabaseRows(result);
}

void CloudDatabaseConnection::fail(pg_result* result) {
    const char* sqlState = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString message = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection_));
    const QByteArray code = sqlState ? QByteArray(sqlState) : QByteArray();
    if (result)
        PQclear(result);
    if (code.isEmpty() || PQstatus(connection_) != CONNECTION_OK) {
        close();
        throw CloudDatabaseError(code.isEmpty() ? CloudDatabaseError::Code::networkFailure
                                                : CloudDatabaseError::codeForSqlState(code),
                                 message.trimmed());
    }
    throw CloudDatabaseError(CloudDatabaseError::codeForSqlState(code), message.trimmed());
}

} // namespace hortel
