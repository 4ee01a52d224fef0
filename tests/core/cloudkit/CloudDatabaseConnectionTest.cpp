/*
 * Tests CloudDatabaseConnection against the shared throwaway server, mostly through service
 * entries added under random names. The tests cover how the connect timeout is parsed from an
 * entry, the socket options and session time-outs set on open, how parameters are passed, and how
 * prepared statements are reused within one session. They also check which TLS modes let a
 * password go over TCP, and host lookup through an injected resolver. ScriptedResolver stands in
 * for that lookup: it answers from a fixed table and records each host it is asked for. It blocks
 * on any other host, so the tests can measure deadlines and cancellation.
 */
#include "core/cloudkit/CloudDatabaseFixture.h"

#include "cloudkit/CloudDatabaseConnection.h"
#include "cloudkit/CloudDatabaseError.h"
#include "support/LoopbackTcpServer.h"

#include <QElapsedTimer>

#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

namespace hortel {
namespace {

using namespace std::chrono_literals;

using Status = CloudDatabaseConnection::Status;

class CloudDatabaseConnectionTest : public CloudDatabaseTest {
protected:
    // A new service with the entry; returns its name.
    QString addService(const QString& entry) const {
        // A random name gives each case its own entry on the shared server, so entries from
        // earlier cases or tests are never picked up.
        const QString name = QStringLiteral("iCloud.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        server->addService(name, entry);
        return name;
    }
    // Whether the open connection speaks TLS.
    static std::optional<bool> encrypted(CloudDatabaseConnection& connection) {
        // Reads the ssl flag from the pg_stat_ssl row of the connection's own backend process.
        return connection.run("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").boolean(0, 0);
    }
};

// Answers the host names of its table at once and any other never, until released; counts what it was asked.
class ScriptedResolver {
public:
    // The state lives behind a shared_ptr that every handed-out resolver captures, so a lookup
    // still running inside a connection keeps it alive after this object is gone.
    explicit ScriptedResolver(QHash<QByteArray, QList<QByteArray>> answers) : state_(std::make_shared<State>()) {
        state_->answers = std::move(answers);
    }
    ScriptedResolver(const ScriptedResolver&) = delete;
    ScriptedResolver& operator=(const ScriptedResolver&) = delete;
    // Lets the lookups that still wait end, so that no thread outlives the test.
    ~ScriptedResolver() {
        // Setting released under the lock and notifying wakes every lookup blocked on an unknown
        // host; each one then returns an empty list.
        const std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

    CloudHostResolver resolver() const {
        // Each call records its host and notifies before answering, so askedTimes sees the lookup
        // even while it stays blocked. A listed host gets its answer at once; any other host waits
        // until release and then returns an empty list.
        return [state = state_](const QByteArray& host) {
            std::unique_lock lock(state->mutex);
            state->asked.append(host);
            state->changed.notify_all();
            if (const auto answer = state->answers.constFind(host); answer != state->answers.cend())
                return *answer;
            state->changed.wait(lock, [&] { return state->released; });
            return QList<QByteArray>();
        };
    }
    QList<QByteArray> asked() const {
        const std::lock_guard lock(state_->mutex);
        return state_->asked;
    }
    // Whether it was asked count times within the time.
    bool askedTimes(qsizetype count, std::chrono::milliseconds within) const {
        std::unique_lock lock(state_->mutex);
        // The predicate returns true as soon as the recorded count reaches count, and false when
        // the time runs out first.
        return state_->changed.wait_for(lock, within, [&] { return state_->asked.size() >= count; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        QHash<QByteArray, QList<QByteArray>> answers;
        QList<QByteArray> asked;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

TEST(CloudDatabaseConnectionTimeout, FollowsTheServiceEntryAsLibpqReadsIt) {
    const struct {
        const char* value;
        std::chrono::milliseconds timeout;
    } cases[] = {
        {"", 10s}, {"0", 10s}, {"-3", 10s}, {"ten", 10s}, {"5s", 10s}, {"1", 2s}, {"2", 2s}, {"30", 30s}, {" 7 ", 7s},
    };
    // An empty, zero, negative, non-numeric or suffixed value falls back to the 10 s default, and
    // 1 is raised to 2 s. Surrounding spaces are accepted, so " 7 " gives 7 s.
    for (const auto& entry : cases)
        EXPECT_EQ(CloudDatabaseConnection::connectTimeout(entry.value, 10s), entry.timeout) << entry.value;
}

int socketOption(int socket, int level, int name) {
    // The value starts at -1, so a failed read is not mistaken for a real setting; the EXPECT
    // reports the failed call.
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(socket, level, name, &value, &length), 0);
    return value;
}

TEST_F(CloudDatabaseConnectionTest, KeepsAlivesAndSetsTheSessionsTimeOuts) {
    const Account alice = newAccount();
    // The entry points at the relay's port, so the connection goes over TCP, where the keepalive
    // and TCP options apply.
    LoopbackTcpServer relay(server->tcpPort());
    const QString service = addService(server->tcpServiceEntry(alice.role, relay.port()));
    CloudDatabaseConnection connection(CloudDatabaseTimeouts{.lock = 1500ms, .statement = 2500ms});
    ASSERT_EQ(connection.open(service), CloudDatabaseConnection::Status::available);
    // A peer that vanished ends the connection within about a minute, also while a statement waits.
    EXPECT_EQ(socketOption(connection.socket(), SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(socketOption(connection.socket(), IPPROTO_TCP, TCP_KEEPIDLE), 30);
    // Probing starts after 30 s idle, and unacknowledged data ends the connection after 60000 ms.
    EXPECT_EQ(socketOption(connection.socket(), IPPROTO_TCP, TCP_USER_TIMEOUT), 60000);
    const CloudDatabaseRows settings =
        connection.run("SELECT current_setting('lock_timeout'), current_setting('statement_timeout')");
    // The configured 1500 ms and 2500 ms appear as the session's lock_timeout and
    // statement_timeout.
    EXPECT_EQ(settings.text(0, 0), QStringLiteral("1500ms"));
    EXPECT_EQ(settings.text(0, 1), QStringLiteral("2500ms"));
}

TEST_F(CloudDatabaseConnectionTest, TextParameterWithAZeroByteNeverReachesTheServer) {
    const Account alice = newAccount();
    CloudDatabaseConnection connection;
    ASSERT_EQ(connection.open(alice.configuration.containerIdentifier), CloudDatabaseConnection::Status::available);
    // Ten bytes with a zero at index 4; a text parameter would stop at that zero.
    const QByteArray zeroed("name\0other", 10);
    try {
        connection.run("SELECT $1::text", {zeroed});
        ADD_FAILURE() << "no error";
    } catch (const CloudDatabaseError& error) {
        // The error comes from the client with invalidArguments, before anything reaches the
        // server.
        EXPECT_EQ(error.code(), CloudDatabaseError::Code::invalidArguments);
    }
    // Raw bytes are sent whole, and the connection serves on.
    const CloudDatabaseRows length = connection.run("SELECT octet_length($1::bytea)", {zeroed}, nullptr, false, {true});
    // Passed with the flag list {true} and cast to bytea, all ten bytes arrive, the zero included.
    EXPECT_EQ(length.integer(0, 0), 10);
}

// Each statement text is parsed once per session; a new session after a dropped one prepares it anew.
TEST_F(CloudDatabaseConnectionTest, PreparesEachStatementOncePerSession) {
    const Account alice = newAccount();
    CloudDatabaseConnection connection;
    ASSERT_EQ(connection.open(alice.configuration.containerIdentifier), CloudDatabaseConnection::Status::available);
    const char* const sum = "SELECT $1::int8 + 1";
    // The first count matches only rows whose text is the sum statement; the second counts every
    // statement prepared in the session.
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

    // Terminating every backend of the role drops the session underneath the connection, so the
    // next run fails.
    server->admin(
        QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '%1'").arg(alice.role));
    EXPECT_THROW(connection.run(sum, {"1"}), CloudDatabaseError);
    ASSERT_EQ(connection.open(alice.configuration.containerIdentifier), CloudDatabaseConnection::Status::available);
    EXPECT_EQ(connection.run(sum, {"41"}).integer(0, 0), 42);
    // After reopening, the sum is again prepared exactly once, which shows the per-session record
    // was cleared together with the session.
    expectPreparedOnce();
}

TEST_F(CloudDatabaseConnectionTest, OverTcpThePasswordGoesOnlyToAServerThatSpeaksTls) {
    const struct {
        const char* sslMode;
        Status status;
    } cases[] = {
        {nullptr, Status::couldNotDetermine},
        {"verify-full", Status::couldNotDetermine},
        {"verify-ca", Status::couldNotDetermine},
        {"require", Status::couldNotDetermine},
        {"prefer", Status::insecure},
        {"allow", Status::insecure},
        {"disable", Status::insecure},
    };
    for (const auto& entry : cases) {
        // Labels the case in failure messages; a null mode means the entry sets no sslmode.
        const char* const name = entry.sslMode ? entry.sslMode : "none";
        // The fake declines TLS with 'N' and would ask for the password in clear.
        LoopbackTcpServer fake(plainPasswordPrompt());
        QString text = server->tcpServiceEntry(QStringLiteral("alice"), fake.port());
        if (entry.sslMode)
            text = QStringLiteral("sslmode=%1\n").arg(QLatin1String(entry.sslMode)) + text;
        CloudDatabaseConnection connection(CloudDatabaseTimeouts{.connect = 5s});
        // Modes that need TLS, and the default, give couldNotDetermine after the fake declines.
        // Modes that accept plain text are refused as insecure before any connection is made.
        EXPECT_EQ(connection.open(addService(text)), entry.status) << name;
        // The fake hears no more than the request for TLS; an entry that is refused never even connects.
        const bool refused = entry.status == Status::insecure;
        EXPECT_EQ(fake.accepted(), refused ? 0 : 1) << name;
        EXPECT_EQ(fake.received(), refused ? QByteArray() : tlsRequest()) << name;
    }
}

TEST_F(CloudDatabaseConnectionTest, AnEntrysOwnTlsModeIsKeptAndALocalSocketNeedsNone) {
    const Account alice = newAccount();
    // The same role is reached two ways: over TCP with the server's certificate, and through the
    // local socket with the password.
    const QString tcp = server->tcpServiceEntry(alice.role, server->tcpPort());
    const QString socket = server->serviceEntry(alice.role, ThrowawayPostgres::password());
    // The certificate names localhost and 127.0.0.1; an authority file that does not exist verifies nothing.
    const QString otherName = QStringLiteral("host=other.invalid\nhostaddr=127.0.0.1\n");
    const QString noAuthority = QStringLiteral("sslrootcert=%1/absent.crt\n").arg(server->socketDirectory());
    const struct {
        const char* name;
        QString entry;
        Status status;
        bool tls;
    } cases[] = {
        {"verified by default", tcp, Status::available, true},
        {"verified against another name", otherName + tcp, Status::couldNotDetermine, false},
        {"verify-ca ignores the name", QStringLiteral("sslmode=verify-ca\n") + otherName + tcp, Status::available,
         true},
        {"nothing to verify with", noAuthority + tcp, Status::couldNotDetermine, false},
        {"require verifies nothing", QStringLiteral("sslmode=require\n") + noAuthority + tcp, Status::available, true},
        {"socket without TLS", QStringLiteral("sslmode=disable\n") + socket, Status::available, false},
    };
    for (const auto& entry : cases) {
        CloudDatabaseConnection connection(CloudDatabaseTimeouts{.connect = 5s});
        // Each case gets its own service and a 5 s connect limit, so a failed case ends quickly.
        ASSERT_EQ(connection.open(addService(entry.entry)), entry.status) << entry.name;
        if (entry.status == Status::available) {
            // Encryption is checked only for an open connection; a failed open leaves nothing to
            // query.
            EXPECT_EQ(encrypted(connection), entry.tls) << entry.name;
        }
    }
}

TEST_F(CloudDatabaseConnectionTest, HostNamesAreLookedUpByTheClientAndTheCertificateMustNameThem) {
    const Account alice = newAccount();
    // Two names resolve to the server's loopback address, and nothing.test resolves to an empty
    // list.
    const ScriptedResolver names({{"localhost", {"127.0.0.1"}}, {"other.test", {"127.0.0.1"}}, {"nothing.test", {}}});
    const struct {
        const char* host;
        Status status;
    } cases[] = {
        {"localhost", Status::available},
        // The address is the server's, but its certificate names another host; a name without addresses is out
        // of reach.
        {"other.test", Status::couldNotDetermine},
        {"nothing.test", Status::unreachable},
    };
    for (const auto& entry : cases) {
        const QString service = addService(QStringLiteral("host=%1\n").arg(QLatin1String(entry.host)) +
                                           server->tcpServiceEntry(alice.role, server->tcpPort()));
        // Each connection gets a resolver that shares the same state, so the calls from all cases
        // are recorded together.
        CloudDatabaseConnection connection(CloudDatabaseTimeouts{.connect = 5s}, names.resolver());
        EXPECT_EQ(connection.open(service), entry.status) << entry.host;
    }
    // Each host was looked up exactly once and in case order, so the client resolves the name
    // itself and does not retry.
    EXPECT_EQ(names.asked(), (QList<QByteArray>{"localhost", "other.test", "nothing.test"}));
}

TEST_F(CloudDatabaseConnectionTest, ALookupWithoutAnswerEndsAtTheDeadlineOrACancel) {
    const Account alice = newAccount();
    const ScriptedResolver silent({});
    const QString service =
        addService(QStringLiteral("host=db.example.org\n") + server->tcpServiceEntry(alice.role, server->tcpPort()));
    // The resolver never answers db.example.org, so only the 300 ms connect deadline can end this
    // open.
    CloudDatabaseConnection connection(CloudDatabaseTimeouts{.connect = 300ms}, silent.resolver());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(connection.open(service), Status::unreachable);
    // The bound allows slack over 300 ms while staying far below a lookup that never returns.
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(silent.asked(), QList<QByteArray>{"db.example.org"});

    // With a 10-minute deadline, only the cancel can end this open within the bound below.
    CloudDatabaseConnection patient(CloudDatabaseTimeouts{.connect = 10min}, silent.resolver());
    CloudDatabaseOperation operation;
    std::thread canceller([&] {
        // The second recorded lookup is this connection's own; the first still blocks from the
        // earlier connection. The cancel comes only once this open is really waiting.
        EXPECT_TRUE(silent.askedTimes(2, 10s));
        operation.cancel();
    });
    clock.restart();
    const Status status = patient.open(service, &operation);
    canceller.join();
    // A cancelled open ends as couldNotDetermine, not unreachable.
    EXPECT_EQ(status, Status::couldNotDetermine);
    EXPECT_LT(clock.elapsed(), 1500);
    // A connection waits again for the lookup it left running rather than start another.
    EXPECT_EQ(connection.open(service), Status::unreachable);
    // Still two lookups in total: the earlier connection's second open added none.
    EXPECT_EQ(silent.asked().size(), 2);
}

} // namespace
} // namespace hortel
