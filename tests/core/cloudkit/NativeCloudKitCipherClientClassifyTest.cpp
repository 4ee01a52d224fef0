/*
 * Checks, without a server, how NativeCloudKitCipherClient turns database failures into
 * CloudKitCipherError values: classifyBatch for the errors of a batch, classify for one error, and
 * the SQLSTATE table of CloudDatabaseError beneath both, plus the account binding digest. The
 * helpers build std::exception_ptr values. db wraps one code, partial wraps a list into a partial
 * failure whose items are named record-0, record-1 and so on, and nested stacks partial failures
 * around one inner error.
 */
#include "cloudkit/CloudDatabaseError.h"
#include "cloudkit/NativeCloudKitCipherClient.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace hortel {
namespace {

using DbCode = CloudDatabaseError::Code;

std::exception_ptr db(DbCode code) {
    return std::make_exception_ptr(CloudDatabaseError(code));
}

// A partial failure whose records failed with the given errors.
std::exception_ptr partial(const QList<std::exception_ptr>& errors) {
    CloudDatabaseError::ItemErrors items;
    // Items are named by index, e.g. record-0 and record-1 for two errors.
    for (qsizetype index = 0; index < errors.size(); ++index)
        items.append({QStringLiteral("record-%1").arg(index), errors[index]});
    return std::make_exception_ptr(CloudDatabaseError::partialFailure(items));
}

// Turns each code into an error with db, then wraps them all in one partial failure.
std::exception_ptr partialOf(const QList<DbCode>& codes) {
    QList<std::exception_ptr> errors;
    for (DbCode code : codes)
        errors.append(db(code));
    return partial(errors);
}

// Each level wraps the previous result: depth 2 gives partial({partial({inner})}), and depth 0
// returns inner unchanged.
std::exception_ptr nested(int depth, std::exception_ptr inner) {
    for (int level = 0; level < depth; ++level)
        inner = partial({inner});
    return inner;
}

TEST(NativeCloudKitCipherClientClassifyBatch, Table) {
    const std::exception_ptr foreign = std::make_exception_ptr(std::runtime_error("disk"));
    QList<std::exception_ptr> tooMany;
    // 129 errors, one more than the 128 that classifyBatch still reads item by item;
    // tooMany.mid(1) gives 128.
    for (int index = 0; index < 129; ++index)
        tooMany.append(db(DbCode::serverRecordChanged));
    // batchRequestFailed marks records refused along with another's failure, so the other code
    // decides, and with nothing else the batch stays a partial failure. Two differing real codes,
    // account errors inside a batch, a foreign exception, an empty list, over 128 items or eight
    // levels of nesting all end as partialFailure.
    const struct {
        const char* name;
        QList<std::exception_ptr> errors;
        CloudKitCipherError expected;
    } cases[] = {
        {"one taken record and three refused with it",
         {partialOf({DbCode::serverRecordChanged, DbCode::batchRequestFailed, DbCode::batchRequestFailed,
                     DbCode::batchRequestFailed})},
         CloudKitCipherError::recordExists()},
        {"missing record and missing zone",
         {partialOf({DbCode::unknownItem, DbCode::zoneNotFound})},
         CloudKitCipherError::partialFailure()},
        {"only records refused with others",
         {partialOf({DbCode::batchRequestFailed, DbCode::batchRequestFailed})},
         CloudKitCipherError::partialFailure()},
        {"missing records",
         {partialOf({DbCode::unknownItem, DbCode::batchRequestFailed})},
         CloudKitCipherError::recordMissing()},
        {"missing zone", {partialOf({DbCode::zoneNotFound})}, CloudKitCipherError::zoneMissing()},
        {"expired token",
         {partialOf({DbCode::changeTokenExpired, DbCode::batchRequestFailed})},
         CloudKitCipherError::tokenExpired()},
        {"an error outside a batch", {db(DbCode::serverRecordChanged)}, CloudKitCipherError::recordExists()},
        {"129 per-record errors", {partial(tooMany)}, CloudKitCipherError::partialFailure()},
        {"128 per-record errors", {partial(tooMany.mid(1))}, CloudKitCipherError::recordExists()},
        {"nested eight deep", {nested(8, db(DbCode::serverRecordChanged))}, CloudKitCipherError::partialFailure()},
        {"nested seven deep", {nested(7, db(DbCode::serverRecordChanged))}, CloudKitCipherError::recordExists()},
        {"nothing", {}, CloudKitCipherError::partialFailure()},
        {"a partial failure without records", {partial({})}, CloudKitCipherError::partialFailure()},
        {"an error that is not the database's",
         {db(DbCode::serverRecordChanged), foreign},
         CloudKitCipherError::partialFailure()},
        {"account errors", {partialOf({DbCode::notAuthenticated})}, CloudKitCipherError::partialFailure()},
    };
    // The case name is printed with any mismatch.
    for (const auto& entry : cases)
        EXPECT_EQ(NativeCloudKitCipherClient::classifyBatch(entry.errors), entry.expected) << entry.name;
}

TEST(NativeCloudKitCipherClientClassify, Table) {
    // A partial failure is read through its items, an exception from outside the database becomes
    // unavailable, and a CloudKitCipherError passes through unchanged.
    const struct {
        const char* name;
        std::exception_ptr error;
        CloudKitCipherError expected;
    } cases[] = {
        {"temporarily unavailable account", db(DbCode::accountTemporarilyUnavailable),
         CloudKitCipherError::accountUnavailable()},
        {"not authenticated", db(DbCode::notAuthenticated), CloudKitCipherError::accountUnavailable()},
        {"unknown item", db(DbCode::unknownItem), CloudKitCipherError::recordMissing()},
        {"record changed", db(DbCode::serverRecordChanged), CloudKitCipherError::recordExists()},
        {"operation cancelled", db(DbCode::operationCancelled), CloudKitCipherError::cancelled()},
        {"token expired", db(DbCode::changeTokenExpired), CloudKitCipherError::tokenExpired()},
        {"zone not found", db(DbCode::zoneNotFound), CloudKitCipherError::zoneMissing()},
        {"network unavailable", db(DbCode::networkUnavailable), CloudKitCipherError::unavailable()},
        {"partial failure", partialOf({DbCode::zoneNotFound}), CloudKitCipherError::zoneMissing()},
        {"file system error", std::make_exception_ptr(std::runtime_error("EIO")), CloudKitCipherError::unavailable()},
        {"already the client's error", std::make_exception_ptr(CloudKitCipherError::bounds()),
         CloudKitCipherError::bounds()},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(NativeCloudKitCipherClient::classify(entry.error), entry.expected) << entry.name;
}

TEST(CloudDatabaseError, ServerAnswersMapOntoTheBackendsCodes) {
    // Codes outside this list, such as 42P01, and the empty string give internalError.
    const struct {
        const char* sqlState;
        DbCode expected;
    } cases[] = {
        {"28P01", DbCode::notAuthenticated},
        {"28000", DbCode::notAuthenticated},
        {"57P03", DbCode::serviceUnavailable},
        {"53300", DbCode::accountTemporarilyUnavailable},
        {"57P01", DbCode::networkFailure},
        {"57P02", DbCode::networkFailure},
        {"23505", DbCode::serverRecordChanged},
        {"57014", DbCode::operationCancelled},
        {"42501", DbCode::permissionFailure},
        {"53100", DbCode::quotaExceeded},
        {"08006", DbCode::networkFailure},
        {"42P01", DbCode::internalError},
        {"", DbCode::internalError},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(CloudDatabaseError::codeForSqlState(entry.sqlState), entry.expected) << entry.sqlState;
}

// A server that goes away or is not there yet is out of reach; only a refused sign-in or a role's own limit
// is a matter of the account.
TEST(NativeCloudKitCipherClientClassify, ServerAnswersReachTheCallerAs) {
    // Goes through both steps, codeForSqlState then classify, as a server's answer would; 40001
    // has no row in the table above yet reaches the caller as unavailable.
    const struct {
        const char* sqlState;
        CloudKitCipherError expected;
    } cases[] = {
        {"28P01", CloudKitCipherError::accountUnavailable()}, // invalid_password
        {"28000", CloudKitCipherError::accountUnavailable()}, // invalid_authorization_specification
        {"53300", CloudKitCipherError::accountUnavailable()}, // too_many_connections
        {"57P01", CloudKitCipherError::unavailable()},        // admin_shutdown
        {"57P02", CloudKitCipherError::unavailable()},        // crash_shutdown
        {"57P03", CloudKitCipherError::unavailable()},        // cannot_connect_now
        {"08006", CloudKitCipherError::unavailable()},        // connection_failure
        {"23505", CloudKitCipherError::recordExists()},       // unique_violation
        {"57014", CloudKitCipherError::cancelled()},          // query_canceled
        {"40001", CloudKitCipherError::unavailable()},        // serialization_failure
    };
    for (const auto& entry : cases) {
        const CloudKitCipherError classified =
            NativeCloudKitCipherClient::classify(db(CloudDatabaseError::codeForSqlState(QByteArray(entry.sqlState))));
        // Only code() is compared, so whatever else the classified error carries does not matter
        // here.
        EXPECT_EQ(classified.code(), entry.expected.code()) << entry.sqlState;
    }
}

TEST(NativeCloudKitCipherClientAccountBinding, IsTheDigestOfTheConfigurationAndTheUserRecordName) {
    // Only zoneName is changed below; the other five fields stay as given.
    VaultCloudKitConfiguration configuration{QStringLiteral("TESTTEAM01"),
                                             QStringLiteral("de.test.hortel"),
                                             QStringLiteral("iCloud.de.test.hortel"),
                                             VaultCloudKitConfiguration::Environment::production,
                                             QStringLiteral("VaultCipherJournalV1"),
                                             1};
    // SHA-256 of the configuration's sorted compact JSON, a zero byte and "_c0ffee", computed independently.
    EXPECT_EQ(NativeCloudKitCipherClient::accountBinding(configuration, QStringLiteral("_c0ffee")),
              QByteArray("32f8f443d4a570609b1079c26eb20e2542e9b45d6dd3dbf91d4f4721b0d2f104"));
    // Changing just the zone name gives another digest, so the binding is tied to the zone as well
    // as the user record name.
    configuration.zoneName = QStringLiteral("OtherZone");
    EXPECT_EQ(NativeCloudKitCipherClient::accountBinding(configuration, QStringLiteral("_c0ffee")),
              QByteArray("81a476088c7d846b4b9758a7f5b0d3b451814bb4525409e16fb678161a555edc"));
}

} // namespace
} // namespace hortel
