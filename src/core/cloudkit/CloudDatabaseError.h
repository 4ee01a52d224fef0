#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <memory>
#include <utility>

namespace hortel {

// A failure reported by the cloud database, in the error codes of the cloud backend's vocabulary (the numbers
// are the ones the error classification is written against). A partial failure carries the error of every
// record of the batch.
class CloudDatabaseError : public std::exception {
public:
    enum class Code {
        internalError = 1,
        partialFailure = 2,
        networkUnavailable = 3,
        networkFailure = 4,
        serviceUnavailable = 6,
        notAuthenticated = 9,
        permissionFailure = 10,
        unknownItem = 11,
        invalidArguments = 12,
        serverRecordChanged = 14,
        operationCancelled = 20,
        changeTokenExpired = 21,
        batchRequestFailed = 22,
        zoneBusy = 23,
        quotaExceeded = 25,
        zoneNotFound = 26,
        limitExceeded = 27,
        accountTemporarilyUnavailable = 36,
    };
    using ItemErrors = QList<std::pair<QString, std::exception_ptr>>;

    explicit CloudDatabaseError(Code code, QString detail = {});
    static CloudDatabaseError partialFailure(ItemErrors items);
    // The code of a server error by its SQLSTATE; the one table of the mapping.
    static Code codeForSqlState(const QByteArray& sqlState);

    Code code() const { return code_; }
    // Record name and error of every record of a partial failure; empty otherwise.
    const ItemErrors& itemErrors() const { return *items_; }
    const QString& detail() const { return detail_; }
    const char* what() const noexcept override;

private:
    Code code_;
    QString detail_;
    std::shared_ptr<const ItemErrors> items_;
    QByteArray what_;
};

} // namespace hortel
