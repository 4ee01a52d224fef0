#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace hortel {

// One statement's cancellation switch. cancel() may come from any thread at any time: before the statement
// starts (it then never runs), while it runs (the server is asked to stop it, again until it has), or after.
class CloudDatabaseOperation {
public:
    void cancel() noexcept;
    bool isCancelled() const noexcept { return cancelled_.load(); }

private:
    friend class CloudDatabaseConnection;
    // Returns false when the operation was cancelled already.
    bool beginStatement(pg_cancel* handle);
    void endStatement();
    void repeatCancel() noexcept;

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    pg_cancel* running_ = nullptr;
};

// The rows of one answer. Columns are read as sent: text, or raw bytes for binary answers.
class CloudDatabaseRows {
public:
    explicit CloudDatabaseRows(pg_result* result);
    CloudDatabaseRows(CloudDatabaseRows&&) noexcept;
    CloudDatabaseRows(const CloudDatabaseRows&) = delete;
    CloudDatabaseRows& operator=(const CloudDatabaseRows&) = delete;
    ~CloudDatabaseRows();

    int count() const;
    bool isNull(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(bytes(row, column)); }
    // A binary 4- or 8-byte integer, or a text integer.
    qint64 integer(int row, int column) const;

private:
    pg_result* result_;
};

// The client's one connection to the cloud database, used by one thread at a time. The account behind it is
// whatever the connection service names: this class never holds credentials itself.
class CloudDatabaseConnection {
public:
    // How a connection attempt ended.
    enum class Status { available, noAccount, temporarilyUnavailable, couldNotDetermine };

    CloudDatabaseConnection() = default;
    CloudDatabaseConnection(const CloudDatabaseConnection&) = delete;
    CloudDatabaseConnection& operator=(const CloudDatabaseConnection&) = delete;
    ~CloudDatabaseConnection();

    // Keeps a working connection to the service, or opens one; any failure leaves it closed.
    Status open(const QString& service);
    bool isOpen() const;
    void close();

    // One statement with text parameters (a null QByteArray is SQL NULL), or raw bytes where binaryParameters
    // marks them. Throws CloudDatabaseError: the server's error by its SQLSTATE, operationCancelled once
    // operation was cancelled, networkFailure when the connection broke (it is then closed).
    CloudDatabaseRows run(const char* sql, const QList<QByteArray>& parameters = {},
                          CloudDatabaseOperation* operation = nullptr, bool binaryAnswer = false,
                          const QList<bool>& binaryParameters = {});

private:
    [[noreturn]] void fail(pg_result* result);

    pg_conn* connection_ = nullptr;
    pg_cancel* cancel_ = nullptr;
};

} // namespace hortel
