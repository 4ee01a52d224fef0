/*
 * Runs one disposable PostgreSQL cluster per test program, from the newest installed server, in a
 * temporary folder. shared() creates it on first use, and setUp runs initdb, makes a TLS authority
 * and server certificate, writes the access rules, starts the server on a free loopback port, and
 * creates and loads the test database. Every server tool runs through runAsServerUser, which drops
 * to nobody when the tests run as root, and every SQL statement runs as a psql child process.
 * Connection services for test accounts live in a private service file that PGSERVICEFILE points
 * to, so psql children resolve service names from it.
 */
#include "ThrowawayPostgres.h"

#include "SpawnedProgram.h"

#include "files/UniqueFd.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hortel {
namespace {

// The superuser that initdb creates; the access rules trust only this role on the local socket.
const QString adminRole = QStringLiteral("hortel_admin");
// Upper bound for each server tool or psql run; a run past it is killed and counts as failed.
constexpr std::chrono::seconds programTime{60};

// Setup failures abort the whole test program instead of failing a single test.
[[noreturn]] void fatal(const QString& what) {
    std::fprintf(stderr, "throwaway PostgreSQL: %s\n", qPrintable(what));
    std::abort();
}

// The newest installed server's programs.
QString serverBinaries() {
    // Version folders are sorted newest first by numeric collation, so 9.6, 16 and 13 become 16,
    // 13 and 9.6. The first folder with initdb, pg_ctl and psql wins; the result is empty when no
    // folder has all three.
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return numeric.compare(b, a) < 0; });
    for (const QString& name : names) {
        const QString bin = versions.filePath(name + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")) &&
            QFile::exists(bin + QStringLiteral("/psql")))
            return bin;
    }
    return {};
}

// A port of 127.0.0.1 that nothing listens on now, below the range the system hands out to outgoing
// connections; 0 when none was found.
quint16 unusedPort() {
    // Tries up to 100 random ports from 20000 to 29999; a port counts as free when a fresh socket
    // can bind it on loopback. SO_REUSEADDR lets a port still in TIME_WAIT pass. Another program
    // may take the port before the server binds it, and setUp's retries cover that.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(20000, 30000));
        UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (probe && ::setsockopt(probe.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return port;
    }
    return 0;
}

// An authority and the server's certificate under it, for "localhost" and 127.0.0.1.
const char* const certificateSettings = "[req]\n"
                                        "distinguished_name = name\n"
                                        "[name]\n"
                                        "[authority]\n"
                                        "basicConstraints = critical, CA:true\n"
                                        "keyUsage = critical, keyCertSign, cRLSign\n"
                                        "subjectKeyIdentifier = hash\n"
                                        "[server]\n"
                                        "basicConstraints = critical, CA:false\n"
                                        "keyUsage = critical, digitalSignature\n"
                                        "extendedKeyUsage = serverAuth\n"
                                        "subjectAltName = DNS:localhost, IP:127.0.0.1\n";

// Stopped when the program ends.
std::unique_ptr<ThrowawayPostgres>& sharedCluster() {
    // Static, so its destructor stops the server at program exit.
    static std::unique_ptr<ThrowawayPostgres> cluster;
    return cluster;
}

} // namespace

ThrowawayPostgres* ThrowawayPostgres::shared(QString* missing) {
    std::unique_ptr<ThrowawayPostgres>& cluster = sharedCluster();
    // Later calls return the same cluster. missing is written only when no server programs are
    // found, so the caller must pass a valid pointer.
    if (cluster)
        return cluster.get();
    const QString binaries = serverBinaries();
    if (binaries.isEmpty()) {
        *missing = QStringLiteral("PostgreSQL server programs not found under /usr/lib/postgresql (install the "
                                  "postgresql package: bash scripts/install-test-deps.sh)");
        return nullptr;
    }
    // binaries_ is set before setUp, which builds every tool path from it.
    cluster.reset(new ThrowawayPostgres);
    cluster->binaries_ = binaries;
    // A cluster whose programs were found but which failed to start aborts rather than being
    // reported as missing.
    if (!cluster->setUp())
        fatal(QStringLiteral("could not be started"));
    return cluster.get();
}

ThrowawayPostgres::~ThrowawayPostgres() {
    // Only a cluster whose setUp reached the data directory is stopped. Immediate mode does not
    // wait for sessions, and a failure here is ignored.
    if (!dataDirectory_.isEmpty())
        runAsServerUser({binaries_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDirectory_,
                         QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-s"),
                         QStringLiteral("stop")},
                        false);
}

bool ThrowawayPostgres::runAsServerUser(const QStringList& command, bool check) const {
    QStringList arguments = command;
    // The first entry is the program; the rest are its arguments.
    QString program = arguments.takeFirst();
    // As root, {pg_ctl, -D, dir, start} becomes setpriv --reuid=nobody --regid=nogroup
    // --clear-groups pg_ctl -D dir start.
    if (::geteuid() == 0) {
        // The server refuses to run as root.
        arguments = QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                QStringLiteral("--clear-groups"), program} +
                    arguments;
        program = QStringLiteral("setpriv");
    }
    // Errors are merged into output, so a failure message shows both in their order.
    const ProgramRun run = runProgram(program, arguments, programTime, true);
    if (check && !run.succeeded())
        fatal(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
              QString::fromLocal8Bit(run.output));
    // Returned even when check is false, so startServer's callers can retry on failure.
    return run.succeeded();
}

bool ThrowawayPostgres::setUp() {
    // Without a valid folder_, setup stops before any tool runs.
    if (!folder_.isValid())
        return false;
    const QString root = folder_.path();
    // As root, the folder is handed to nobody, the user that initdb and the server run as, so they
    // can write in it.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(QFile::encodeName(root).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return false;
    }
    // The socket directory is the folder itself, and the service file sits beside the data
    // directory.
    dataDirectory_ = root + QStringLiteral("/data");
    socketDirectory_ = root;
    serviceFile_ = root + QStringLiteral("/pg_service.conf");
    // initdb's trust-everything rules are overwritten below, before the server first starts.
    runAsServerUser({binaries_ + QStringLiteral("/initdb"), QStringLiteral("-D"), dataDirectory_, QStringLiteral("-U"),
                     adminRole, QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                     QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync"),
                     QStringLiteral("--no-instructions")});
    // The certificates must exist before the server starts, because it runs with ssl=on and reads
    // them at start.
    makeCertificates();
    // The superuser is trusted on the private socket; every other role signs in with its password, over TCP
    // only with TLS.
    QFile hba(dataDirectory_ + QStringLiteral("/pg_hba.conf"));
    // Written after initdb, which creates this file, and before the first start, so the server
    // never runs with initdb's rules.
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    hba.write(QStringLiteral("local all %1 trust\nlocal all all scram-sha-256\n"
                             "hostssl all all 127.0.0.1/32 scram-sha-256\n")
                  .arg(adminRole)
                  .toUtf8());
    hba.close();
    // Another program may take the port meanwhile: then the next one.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        port_ = unusedPort();
        if (port_ != 0 && !startServer(false))
            port_ = 0;
    }
    // When no port was found or no start succeeded in five tries, setUp fails and shared aborts.
    if (port_ == 0)
        return false;
    // Every connection service of the tests lives in the cluster's own file.
    QFile services(serviceFile_);
    if (!services.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    services.close();
    // Created empty and readable by the owner only, since service entries carry passwords.
    QFile::setPermissions(serviceFile_, QFile::ReadOwner | QFile::WriteOwner);
    // Set in this process's environment, so every psql child started later inherits it;
    // PGSYSCONFDIR points at the same folder.
    qputenv("PGSERVICEFILE", QFile::encodeName(serviceFile_));
    qputenv("PGSYSCONFDIR", QFile::encodeName(root));
    // Runs against the postgres database, which initdb creates, because the test database does not
    // exist yet.
    psql(QStringLiteral("CREATE DATABASE %1").arg(databaseName()), QStringLiteral("postgres"), false);
    installSchema(databaseName());
    // Recorded so that addDatabase does not create it again.
    databases_.append(databaseName());
    return true;
}

void ThrowawayPostgres::makeCertificates() const {
    // Every file lands in the cluster folder: the settings, the authority's key and certificate,
    // and the server's key, request and certificate.
    const QString root = folder_.path() + QLatin1Char('/');
    QFile settings(root + QStringLiteral("certificates.cnf"));
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate) || settings.write(certificateSettings) < 0)
        fatal(QStringLiteral("certificate settings"));
    settings.close();
    // Options shared by both requests: an unencrypted P-256 key, followed by the key file path
    // that each call appends.
    const QStringList newKey{QStringLiteral("-config"),  settings.fileName(),
                             QStringLiteral("-newkey"),  QStringLiteral("ec"),
                             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                             QStringLiteral("-nodes"),   QStringLiteral("-keyout")};
    // A self-signed authority, valid for 7 days, with the CA extensions from the authority
    // section.
    runAsServerUser(QStringList{QStringLiteral("openssl"), QStringLiteral("req"), QStringLiteral("-x509"),
                                QStringLiteral("-extensions"), QStringLiteral("authority")} +
                    newKey +
                    QStringList{root + QStringLiteral("ca.key"), QStringLiteral("-out"), certificateAuthority(),
                                QStringLiteral("-days"), QStringLiteral("7"), QStringLiteral("-subj"),
                                QStringLiteral("/CN=Hortel test authority")});
    // A new server key and a request for CN=localhost.
    runAsServerUser(QStringList{QStringLiteral("openssl"), QStringLiteral("req"), QStringLiteral("-new")} + newKey +
                    QStringList{root + QStringLiteral("server.key"), QStringLiteral("-out"),
                                root + QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                QStringLiteral("/CN=localhost")});
    runAsServerUser({QStringLiteral("openssl"), QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     root + QStringLiteral("server.csr"), QStringLiteral("-CA"), certificateAuthority(),
                     QStringLiteral("-CAkey"), root + QStringLiteral("ca.key"), QStringLiteral("-set_serial"),
                     QStringLiteral("1"), QStringLiteral("-days"), QStringLiteral("7"), QStringLiteral("-extfile"),
                     settings.fileName(), QStringLiteral("-extensions"), QStringLiteral("server"),
                     QStringLiteral("-out"), root + QStringLiteral("server.crt")});
}

QString ThrowawayPostgres::certificateAuthority() const {
    return folder_.path() + QStringLiteral("/ca.crt");
}

QStringList ThrowawayPostgres::adminConnection(const QString& database) const {
    // -h names the socket directory, so psql connects over the Unix socket and the admin role
    // meets the trust rule.
    return {QStringLiteral("-h"), socketDirectory_, QStringLiteral("-p"), QString::number(port_),
            QStringLiteral("-U"), adminRole,        QStringLiteral("-d"), database};
}

void ThrowawayPostgres::installSchema(const QString& database) const {
    // ON_ERROR_STOP makes psql exit non-zero at the first failing statement, which aborts with the
    // merged output as the message.
    const ProgramRun install = runProgram(
        binaries_ + QStringLiteral("/psql"),
        QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                    QStringLiteral("ON_ERROR_STOP=1")} +
            adminConnection(database) +
            QStringList{QStringLiteral("-f"), QStringLiteral(HORTEL_TEST_DATA_DIR "/../../scripts/cloud-database.sql")},
        programTime, true);
    if (!install.succeeded())
        fatal(QStringLiteral("schema: ") + QString::fromLocal8Bit(install.output));
}

void ThrowawayPostgres::addDatabase(const QString& name, const QString& alterations) {
    // Idempotent per name: a later call with the same name does nothing, even with different
    // alterations.
    if (databases_.contains(name))
        return;
    psql(QStringLiteral("CREATE DATABASE %1").arg(name), QStringLiteral("postgres"), false);
    installSchema(name);
    // alterations run as the admin inside the new database after the schema is installed, so they
    // can change what it installed.
    adminIn(name, alterations);
    databases_.append(name);
}

void ThrowawayPostgres::start() {
    // Unlike the tries in setUp, a failed start here aborts.
    startServer(true);
}

bool ThrowawayPostgres::startServer(bool check) {
    const QString root = folder_.path() + QLatin1Char('/');
    // Nothing here outlives the machine, so nothing is synced to disk; but a commit is written before it is
    // acknowledged, as a real server's, so that a crashed server process loses none.
    return runAsServerUser({binaries_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDirectory_,
                            QStringLiteral("-w"), QStringLiteral("-s"), QStringLiteral("-l"),
                            dataDirectory_ + QStringLiteral("/server.log"), QStringLiteral("-o"),
                            QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c ssl=on -c ssl_cert_file=%3 "
                                           "-c ssl_key_file=%4 -c fsync=off -c full_page_writes=off "
                                           "-c max_connections=40")
                                .arg(QString::number(port_), socketDirectory_, root + QStringLiteral("server.crt"),
                                     root + QStringLiteral("server.key")),
                            QStringLiteral("start")},
                           check);
}

void ThrowawayPostgres::stop() {
    // Fast mode ends open sessions, and -w waits until the server has stopped.
    runAsServerUser({binaries_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDirectory_, QStringLiteral("-m"),
                     QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-s"), QStringLiteral("stop")});
}

void ThrowawayPostgres::beginShutdown() {
    // Smart mode lets sessions already open go on while refusing new ones, and -W returns without
    // waiting, so a test can act during the shutdown.
    runAsServerUser({binaries_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDirectory_, QStringLiteral("-m"),
                     QStringLiteral("smart"), QStringLiteral("-W"), QStringLiteral("-s"), QStringLiteral("stop")});
}

void ThrowawayPostgres::crash() {
    // The server takes any of its processes ended by a signal for a crash; its WAL writer always runs, and runs
    // anew once the server has recovered.
    const QString walWriter = QStringLiteral("SELECT pid FROM pg_stat_activity WHERE backend_type = 'walwriter'");
    // The WAL writer's pid as text, the process that is killed below.
    const QString pid = admin(walWriter).value_or(QString());
    if (pid.isEmpty())
        fatal(QStringLiteral("no WAL writer to crash"));
    // Killed as the server user, since as root the server's processes belong to nobody.
    runAsServerUser({QStringLiteral("kill"), QStringLiteral("-KILL"), pid});
    // Without the event loop: the crash lands whole, nothing of the test runs in between.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        const QString now = admin(walWriter, true).value_or(QString());
        if (!now.isEmpty() && now != pid)
            return;
        QThread::msleep(20);
    }
    fatal(QStringLiteral("the server did not recover from the crash"));
}

std::optional<QString> ThrowawayPostgres::admin(const QString& sql, bool allowFailure) const {
    return psql(sql, databaseName(), allowFailure);
}

std::optional<QString> ThrowawayPostgres::adminIn(const QString& database, const QString& sql,
                                                  bool allowFailure) const {
    return psql(sql, database, allowFailure);
}

std::optional<QString> ThrowawayPostgres::psql(const QString& sql, const QString& database, bool allowFailure) const {
    // -A and -t give unaligned rows without headers, so a single value comes back bare, e.g.
    // count(*) as "1" after trimming.
    const ProgramRun run =
        runProgram(binaries_ + QStringLiteral("/psql"),
                   QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                               QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")} +
                       adminConnection(database) + QStringList{QStringLiteral("-c"), sql},
                   programTime);
    if (run.succeeded())
        return QString::fromUtf8(run.output).trimmed();
    // Only standard error goes into the message, since errors are not merged here.
    if (!allowFailure)
        fatal(sql + QStringLiteral(": ") + QString::fromLocal8Bit(run.errors));
    return std::nullopt;
}

std::optional<QString> ThrowawayPostgres::asService(const QString& service, const QString& sql) const {
    // Connects by service name from the service file, not as the admin. A failure returns nothing
    // instead of aborting, so a test can check that a connection or statement is refused.
    const ProgramRun run = runProgram(binaries_ + QStringLiteral("/psql"),
                                      {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                                       QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                       QStringLiteral("service=") + service, QStringLiteral("-c"), sql},
                                      programTime);
    if (run.succeeded())
        return QString::fromUtf8(run.output).trimmed();
    return std::nullopt;
}

std::unique_ptr<BackgroundProgram> ThrowawayPostgres::asServiceInBackground(const QString& service,
                                                                            const QString& sql) const {
    // Output is discarded. The caller owns the program, and dropping it kills the session.
    return std::make_unique<BackgroundProgram>(binaries_ + QStringLiteral("/psql"),
                                               QStringList{QStringLiteral("-X"), QStringLiteral("-q"),
                                                           QStringLiteral("service=") + service, QStringLiteral("-c"),
                                                           sql});
}

void ThrowawayPostgres::holdInBackground(const QString& sql) {
    // One session opens a transaction, runs sql and then sleeps 600 seconds, keeping the
    // transaction and any locks sql took until the session is ended. The application name marks it
    // for the query below and for releaseHolders.
    holders_.push_back(std::make_unique<BackgroundProgram>(
        binaries_ + QStringLiteral("/psql"),
        QStringList{QStringLiteral("-X"), QStringLiteral("-q")} + adminConnection(databaseName()) +
            QStringList{QStringLiteral("-c"), QStringLiteral("BEGIN; %1; SELECT pg_sleep(600)").arg(sql)},
        QList<QByteArray>{"PGAPPNAME=hortel-test-holder"}));
    // Processes events for up to 60 seconds until exactly one marked session is sleeping, which
    // means sql has finished and its locks are held.
    const bool waiting = QTest::qWaitFor(
        [&] {
            return admin(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                                        "'hortel-test-holder' AND wait_event = 'PgSleep'")) == QStringLiteral("1");
        },
        60000);
    if (!waiting)
        fatal(QStringLiteral("the holding session never started waiting"));
}

bool ThrowawayPostgres::waitsOnLock(const QString& role) const {
    return QTest::qWaitFor(
        [&] {
            // role is placed in the SQL as given. The result is true once exactly one session of
            // that role waits on a lock within 60 seconds.
            return admin(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1' AND "
                                        "wait_event_type = 'Lock'")
                             .arg(role)) == QStringLiteral("1");
        },
        60000);
}

void ThrowawayPostgres::releaseHolders() {
    // Ends the holding sessions on the server, which rolls back their transactions. It then waits
    // for each psql to exit before the objects, and any program still running with them, are
    // dropped.
    admin(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = "
                         "'hortel-test-holder'"));
    for (const auto& holder : holders_)
        holder->waitForFinished(programTime);
    holders_.clear();
}

QString ThrowawayPostgres::serviceEntry(const QString& role, const QString& passwordText, const QString& environment,
                                        const QString& database) const {
    // host is the socket directory, so the connection uses the Unix socket and, since the role is
    // not the admin, the password rule. options sets hortel.environment for the session;
    // environment production gives options=-c hortel.environment=production.
    return QStringLiteral("host=%1\nport=%2\ndbname=%3\nuser=%4\npassword=%5\noptions=-c hortel.environment=%6\n")
        .arg(socketDirectory_, QString::number(port_), database, role, passwordText, environment);
}

QString ThrowawayPostgres::tcpServiceEntry(const QString& role, quint16 port, const QString& database) const {
    // Connects over TCP to localhost, which meets the hostssl rule. sslrootcert lets the client
    // check the server against the test authority, gssencmode=disable skips trying GSS encryption
    // first, and the environment is always production. The port is the caller's and may differ
    // from port_.
    return QStringLiteral("host=localhost\nport=%1\nsslrootcert=%2\ngssencmode=disable\ndbname=%3\nuser=%4\n"
                          "password=%5\noptions=-c hortel.environment=production\n")
        .arg(QString::number(port), certificateAuthority(), database, role, password());
}

QString ThrowawayPostgres::addAccount(const QString& role, const QString& database) {
    // role and password() go into the SQL as given. The new role gets a service over the Unix
    // socket to the given database, and its name is returned.
    admin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password()));
    const QString service = QStringLiteral("iCloud.test.") + role;
    addService(service, serviceEntry(role, password(), QStringLiteral("production"), database));
    return service;
}

void ThrowawayPostgres::replaceService(const QString& name, const QString& entry) {
    QFile services(serviceFile_);
    if (!services.open(QIODevice::ReadOnly))
        fatal(QStringLiteral("service file"));
    const QString header = QStringLiteral("[%1]\n").arg(name);
    QString text = QString::fromUtf8(services.readAll());
    services.close();
    // Replaces the whole block from the header to just before the next header. For
    // "[a]\nx=1\n[b]\n...", replacing a finds "\n[" at index 7, so end is 8 and a's eight
    // characters give way to the new block; the last block runs to the end of the text.
    const qsizetype start = text.indexOf(header);
    if (start < 0)
        fatal(QStringLiteral("no service ") + name);
    qsizetype end = text.indexOf(QStringLiteral("\n["), start + header.size());
    end = end < 0 ? text.size() : end + 1;
    // The replacement keeps addService's layout: header, entry, then a newline.
    text.replace(start, end - start, header + entry + QLatin1Char('\n'));
    if (!services.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fatal(QStringLiteral("service file"));
    services.write(text.toUtf8());
}

void ThrowawayPostgres::addService(const QString& name, const QString& entry) {
    // Appends a block, so existing services stay as they are; replaceService changes one in place.
    QFile services(serviceFile_);
    if (!services.open(QIODevice::WriteOnly | QIODevice::Append))
        fatal(QStringLiteral("service file"));
    services.write(QStringLiteral("[%1]\n%2\n").arg(name, entry).toUtf8());
}

} // namespace hortel
