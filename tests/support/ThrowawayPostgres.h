#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace hortel {

class BackgroundProgram;

// A PostgreSQL cluster of the test program's own: made with initdb in a temporary folder, listening on a
// private Unix socket there and, with TLS only, on a free port of 127.0.0.1 under a certificate for
// "localhost" from a certificate authority made at the start, with the cloud database's schema installed. Run
// as an unprivileged user when the tests run as root (the server refuses root). One per program run, started
// on first use and stopped when the program ends. The connection service file is the cluster's own
// (PGSERVICEFILE).
class ThrowawayPostgres {
public:
    // The program's cluster, or nothing with the reason when the server's programs are not installed. A
    // cluster that cannot be started stops the program: that is a fault, not a missing dependency.
    static ThrowawayPostgres* shared(QString* missing);

    ThrowawayPostgres(const ThrowawayPostgres&) = delete;
    ThrowawayPostgres& operator=(const ThrowawayPostgres&) = delete;
    ~ThrowawayPostgres();

    const QString& socketDirectory() const { return socketDirectory_; }
    static QString databaseName() { return QStringLiteral("hortel"); }
    static QString password() { return QStringLiteral("secret-1"); }

    // Runs SQL as the cluster's superuser in the database; returns psql's unaligned output. Fails the program
    // on an error unless allowed, when it returns nothing.
    std::optional<QString> admin(const QString& sql, bool allowFailure = false) const;
    std::optional<QString> adminIn(const QString& database, const QString& sql, bool allowFailure = false) const;
    // Another database with the schema installed and then changed by alterations (SQL run as the superuser):
    // a server set up otherwise, for tests that may break it at will. Made once per name.
    void addDatabase(const QString& name, const QString& alterations);
    // Runs SQL through a connection service (as the role it names); nothing when it fails.
    std::optional<QString> asService(const QString& service, const QString& sql) const;
    // Runs SQL through a connection service in a session of its own, in the background; the program ends by itself
    // once the SQL has run, or with the returned object.
    std::unique_ptr<BackgroundProgram> asServiceInBackground(const QString& service, const QString& sql) const;
    // A new login role with password() and a new service entry that connects as it to the database; returns
    // the service name.
    QString addAccount(const QString& role, const QString& database = databaseName());
    // The text of a service entry that connects as role with the password, set up for the environment.
    QString serviceEntry(const QString& role, const QString& passwordText,
                         const QString& environment = QStringLiteral("production"),
                         const QString& database = databaseName()) const;
    // A service entry for role that connects over TCP to "localhost" at port (the server's own, or a test's
    // listener), and checks the server against the cluster's certificate authority. It names no sslmode.
    QString tcpServiceEntry(const QString& role, quint16 port, const QString& database = databaseName()) const;
    // Where the server listens for TCP, for a relay in front of it.
    quint16 tcpPort() const { return port_; }
    // The certificate of the authority that signed the server's.
    QString certificateAuthority() const;
    void addService(const QString& name, const QString& entry);
    // Rewrites the service file with the entry of that name replaced.
    void replaceService(const QString& name, const QString& entry);

    // Runs sql (which takes locks) in a session of its own that then waits, holding them, until released.
    // Returns once the session waits.
    void holdInBackground(const QString& sql);
    // Ends every holding session.
    void releaseHolders();
    // Whether a session of the role came to wait on a lock within a minute.
    bool waitsOnLock(const QString& role) const;

    // For tests of a server that goes away and comes back.
    void stop();
    void start();
    // A smart shutdown that waits for the sessions still open: until then the server refuses new ones.
    void beginShutdown();
    // A server process dies as in a crash: the server ends every session, recovers, and takes sessions again
    // when this returns.
    void crash();

private:
    ThrowawayPostgres() = default;
    bool setUp();
    void makeCertificates() const;
    // Starts the server; false when it could not, unless check stops the program then.
    bool startServer(bool check);
    // psql's arguments to connect as the superuser to the database.
    QStringList adminConnection(const QString& database) const;
    void installSchema(const QString& database) const;
    std::optional<QString> psql(const QString& sql, const QString& database, bool allowFailure) const;
    // Whether the command succeeded; with check, a failure stops the program.
    bool runAsServerUser(const QStringList& command, bool check = true) const;

    std::vector<std::unique_ptr<BackgroundProgram>> holders_;
    QTemporaryDir folder_;
    QString binaries_;
    QString dataDirectory_;
    QString socketDirectory_;
    QString serviceFile_;
    QStringList databases_;
    quint16 port_ = 0;
};

} // namespace hortel
