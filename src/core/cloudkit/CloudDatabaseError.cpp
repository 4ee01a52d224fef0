#include "cloudkit/CloudDatabaseError.h"

#include <array>

namespace hortel {
namespace {

struct SqlStateCode {
    const char* sqlState; // a full code, or a two-character class
    CloudDatabaseError::Code code;
};

// What each server answer means to the backend. Authentication refused and roles without login are no account;
// a role out of connections is a temporarily unavailable account. A server that ends the session (shutting down,
// restarting, after a crash, or by an administrator's command) or does not take connections yet is out of reach,
// as a lost connection is: the account behind the service is the same.
constexpr std::array sqlStateCodes{
    SqlStateCode{"28P01", CloudDatabaseError::Code::notAuthenticated},              // invalid_password
    SqlStateCode{"28000", CloudDatabaseError::Code::notAuthenticated},              // authorization refused
    SqlStateCode{"57P01", CloudDatabaseError::Code::networkFailure},                // admin_shutdown
    SqlStateCode{"57P02", CloudDatabaseError::Code::networkFailure},                // crash_shutdown
    SqlStateCode{"57P03", CloudDatabaseError::Code::serviceUnavailable},            // cannot_connect_now
    SqlStateCode{"53300", CloudDatabaseError::Code::accountTemporarilyUnavailable}, // too_many_connections
    SqlStateCode{"23505", CloudDatabaseError::Code::serverRecordChanged},           // unique_violation
    SqlStateCode{"57014", CloudDatabaseError::Code::operationCancelled},            // query_canceled
    SqlStateCode{"42501", CloudDatabaseError::Code::permissionFailure},             // insufficient_privilege
    SqlStateCode{"40001", CloudDatabaseError::Code::zoneBusy},                      // serialization_failure
    SqlStateCode{"40P01", CloudDatabaseError::Code::zoneBusy},                      // deadlock_detected
    SqlStateCode{"55P03", CloudDatabaseError::Code::zoneBusy},                      // lock_not_available
    SqlStateCode{"53", CloudDatabaseError::Code::quotaExceeded},                    // insufficient_resources
    SqlStateCode{"54", CloudDatabaseError::Code::limitExceeded},                    // program_limit_exceeded
    SqlStateCode{"08", CloudDatabaseError::Code::networkFailure},                   // connection_exception
    SqlStateCode{"22", CloudDatabaseError::Code::invalidArguments},                 // data_exception
};

} // namespace

CloudDatabaseError::CloudDatabaseError(Code code, QString detail)
    : code_(code), detail_(std::move(detail)), items_(std::make_shared<const ItemErrors>()) {
    what_ = QByteArrayLiteral("cloud database error ") + QByteArray::number(int(code_));
    if (!detail_.isEmpty())
        what_ += QByteArrayLiteral(": ") + detail_.toUtf8();
}

CloudDatabaseError CloudDatabaseError::partialFailure(ItemErrors items) {
    CloudDatabaseError error(Code::partialFailure);
    error.items_ = std::make_shared<const ItemErrors>(std::move(items));
    return error;
}

CloudDatabaseError::Code CloudDatabaseError::codeForSqlState(const QByteArray& sqlState) {
    for (const SqlStateCode& entry : sqlStateCodes) {
        const QByteArray key(entry.sqlState);
        if (key.size() == 5 ? sqlState == key : sqlState.startsWith(key))
            return entry.code;
    }
    return Code::internalError;
}

const char* CloudDatabaseError::what() const noexcept {
    return what_.constData();
}

} // namespace hortel
