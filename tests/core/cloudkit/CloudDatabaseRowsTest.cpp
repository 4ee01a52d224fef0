/*
 * Checks how CloudDatabaseRows reads single values the server returns, in text and binary result
 * formats, through integer() and boolean(). Each test builds one-row queries with values(), runs
 * them on the connection opened in SetUp, and compares what the reader gives with the expected
 * optional, where nullopt means the value was refused.
 */
#include "core/cloudkit/CloudDatabaseFixture.h"

#include "cloudkit/CloudDatabaseConnection.h"

namespace hortel {
namespace {

// Values as the server sends them, in text and in binary answers, read by the strict readers.
class CloudDatabaseRowsTest : public CloudDatabaseTest {
protected:
    void SetUp() override {
        CloudDatabaseTest::SetUp();
        // A skipped or already failed base setup leaves no account to open, so no connection is
        // attempted.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(connection.open(newAccount().configuration.containerIdentifier),
                  CloudDatabaseConnection::Status::available);
    }

    // One row per value of the SQL expressions, all of one type, as text or binary.
    CloudDatabaseRows values(const QString& expressions, bool binary) {
        // With expressions "(42)" this gives SELECT value FROM (VALUES (42)) AS answer (value):
        // one column named value and one row per parenthesised tuple.
        const QByteArray sql =
            QStringLiteral("SELECT value FROM (VALUES %1) AS answer (value)").arg(expressions).toUtf8();
        // No parameters are bound; the flag picks the result format, so the same SQL goes through
        // either the text or the binary reader.
        return connection.run(sql.constData(), {}, nullptr, binary);
    }

    CloudDatabaseConnection connection;
};

// In text, only a whole decimal within qint64 is read: 9223372036854775807 is the maximum and
// passes, one more fails, and exponents, trailing letters, a leading space, fractions, empty text
// and NULL all give nothing. In binary, int4 and int8 both read and a bytea does not.
TEST_F(CloudDatabaseRowsTest, IntegersParseWholeOrNotAtAll) {
    const struct {
        const char* sent;
        bool binary;
        std::optional<qint64> read;
    } cases[] = {
        {"'42'", false, 42},
        {"'-7'", false, -7},
        {"'9223372036854775807'", false, 9223372036854775807LL},
        {"'9223372036854775808'", false, std::nullopt},
        {"'100000000000000000000'", false, std::nullopt},
        {"'1e20'", false, std::nullopt},
        {"'12abc'", false, std::nullopt},
        {"' 1'", false, std::nullopt},
        {"'0.5'", false, std::nullopt},
        {"''", false, std::nullopt},
        {"NULL::text", false, std::nullopt},
        {"42::int4", true, 42},
        {"-7::int8", true, -7},
        {"'\\x00002a'::bytea", true, std::nullopt},
    };
    for (const auto& entry : cases) {
        const CloudDatabaseRows rows = values(QStringLiteral("(%1)").arg(QLatin1String(entry.sent)), entry.binary);
        EXPECT_EQ(rows.integer(0, 0), entry.read) << entry.sent;
    }
}

// Only a real bool value is read: quoted 'true' and '1' arrive as text and are refused, and in
// binary a bytea of another value or length is refused.
TEST_F(CloudDatabaseRowsTest, BooleansAreTheServersOwnSpelling) {
    const struct {
        const char* sent;
        bool binary;
        std::optional<bool> read;
    } cases[] = {
        {"true", false, true},
        {"false", false, false},
        {"'true'", false, std::nullopt},
        {"'1'", false, std::nullopt},
        {"''", false, std::nullopt},
        {"NULL::bool", false, std::nullopt},
        {"true", true, true},
        {"false", true, false},
        {"'\\x02'::bytea", true, std::nullopt},
        {"'\\x0101'::bytea", true, std::nullopt},
    };
    for (const auto& entry : cases) {
        const CloudDatabaseRows rows = values(QStringLiteral("(%1)").arg(QLatin1String(entry.sent)), entry.binary);
        EXPECT_EQ(rows.boolean(0, 0), entry.read) << entry.sent;
    }
}

} // namespace
} // namespace hortel
