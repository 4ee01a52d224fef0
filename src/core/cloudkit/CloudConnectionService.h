#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace hortel {

// What libpq will do for a connection service, learnt before anything is sent: where it connects (the
// service entry, then the environment and libpq's defaults), how long connecting may take, and the sslmode the
// entry itself names. Reads files and the environment only.
struct CloudConnectionService {
    // One place libpq tries in turn: a host name or a socket folder, a numeric address, and a port; each may be
    // empty.
    struct Endpoint {
        QByteArray host;
        QByteArray address;
        QByteArray port;

        // A socket folder, or neither host nor address (libpq's default socket).
        bool isLocalSocket() const;
        friend bool operator==(const Endpoint&, const Endpoint&) = default;
    };

    // How the connection's sslmode is chosen for what the entry names.
    enum class Tls {
        entrysOwn,  // a local socket, or an entry naming verify-full, verify-ca or require
        verifyFull, // over TCP with an entry that names no sslmode
        refused,    // over TCP with an entry naming any other mode, which may send the password to anyone
    };

    // The service as libpq reads it; an unknown service reads as nothing (connecting then fails in libpq).
    static CloudConnectionService read(const QString& service);
    // The user's service file, where libpq looks first: PGSERVICEFILE, else ~/.pg_service.conf.
    static QString userServiceFile();

    bool reachesOverTcp() const;
    Tls tls() const;

    // In libpq's order; none for the default socket.
    QList<Endpoint> endpoints;
    QByteArray connectTimeout;
    std::optional<QByteArray> namedSslMode;
};

} // namespace hortel
