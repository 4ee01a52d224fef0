#include "core/cloudkit/CloudDatabaseFixture.h"

#include "cloudkit/CloudDatabaseConnection.h"
#include "cloudkit/CloudDatabaseError.h"
#include "support/LoopbackTcpServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace hortel {
namespace {

using namespace std::chrono_literals;

using CloudDatabaseConnectionTest = CloudDatabaseTest;

TEST(CloudDatabaseConnectionTimeout, FollowsTheServiceEntryAsLibpqReadsIt) {
    const struct {
        const char* value;
        std::chrono::milliseconds timeout;
    } cases[] = {
        {"", 10s}, {"0", 10s}, {"-3", 10s}, {"ten", 10s}, {"5s", 10s}, {"1", 2s}, {"2", 2s}, {"30", 30s}, {" 7 ", 7s},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(CloudDatabaseConnection::connectTimeout(entry.value, 10s), entry.timeout) << entry.value;
}

int socketOption(int socket, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(socket, level, name, &value, &length), 0);
    return value;
}

TEST_F(CloudDatabaseConnectionTest, KeepsAlivesAndSetsTheSessionsTimeOuts) {
    const Account alice = newAccount();
    LoopbackTcpServer relay(server->socketPath());
    const QString service = alice.configuration.containerIdentifier + QStringLiteral(".tcp");
    server->addService(service, server->tcpServiceEntry(alice.role, relay.port()));
    CloudDatabaseConnection connection(CloudDatabaseTimeouts{.lock = 1500ms, .statement = 2500ms});
    ASSERT_EQ(connection.open(service), CloudDatabaseConnection::Status::available);
    // A peer that vanished ends the connection within about a minute, also while a statement waits.
    EXPECT_EQ(socketOption(connection.socket(), SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(socketOption(connection.socket(), IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(socketOption(connection.socket(), IPPROTO_TCP, TCP_USER_TIMEOUT), 60000);
    const CloudDatabaseRows settings =
        connection.run("SELECT current_setting('lock_timeout'), current_setting('statement_timeout')");
    EXPECT_EQ(settings.text(0, 0), QStringLiteral("1500ms"));
    EXPECT_EQ(settings.text(0, 1), QStringLiteral("2500ms"));
}

TEST_F(CloudDatabaseConnectionTest, TextParameterWithAZeroByteNeverReachesTheServer) {
    const Account alice = newAccount();
    CloudDatabaseConnection connection;
    ASSERT_EQ(connection.open(alice.configuration.containerIdentifier), CloudDatabaseConnection::Status::available);
    const QByteArray zeroed("name\0other", 10);
    try {
        connection.run("SELECT $1::text", {zeroed});
        ADD_FAILURE() << "no error";
    } catch (const CloudDatabaseError& error) {
        EXPECT_EQ(error.code(), CloudDatabaseError::Code::invalidArguments);
    }
    // Raw bytes are sent whole, and the connection serves on.
    const CloudDatabaseRows length = connection.run("SELECT octet_length($1::bytea)", {zeroed}, nullptr, false, {true});
    EXPECT_EQ(length.integer(0, 0), 10);
}

// Each statement text is parsed once per session; a new session after a dropped one prepares it anew.
TEST_F(CloudDatabaseConnectionTest, PreparesEachStatementOncePerSession) {
    const Account alice = newAccount();
    CloudDatabaseConnection connection;
    ASSERT_EQ(connection.open(alice.configuration.containerIdentifier), CloudDatabaseConnection::Status::available);
    const char* const sum = "SELECT $1::int8 + 1";
    const char* const prepared = "SELECT count(*) FILTER (WHERE statement = $1), count(*) FROM pg_prepared_statements";
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(connection.run(sum, {QByteArray::number(round)}).integer(0, 0), round + 1);
    const auto expectPreparedOnce = [&] {
        const CloudDatabaseRows statements = connection.run(prepared, {sum});
        // The sum once, the session's time-outs and this question.
        EXPECT_EQ(statements.integer(0, 0), 1);
        EXPECT_EQ(statements.integer(0, 1), 3);
    };
    expectPreparedOnce();

    server->admin(
        QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '%1'").arg(alice.role));
    EXPECT_THROW(connection.run(sum, {"1"}), CloudDatabaseError);
    ASSERT_EQ(connection.open(alice.configuration.containerIdentifier), CloudDatabaseConnection::Status::available);
    EXPECT_EQ(connection.run(sum, {"41"}).integer(0, 0), 42);
    expectPreparedOnce();
}

} // namespace
} // namespace hortel
