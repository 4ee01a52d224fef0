#include "cloudkit/CloudConnectionService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <libpq-fe.h>

#include <algorithm>

namespace hortel {
namespace {

// Where Debian's libpq looks for the system's service file when PGSYSCONFDIR names no folder.
const char* const systemConfigurationFolder = "/etc/postgresql-common";

// Modes that never let the password go out without TLS.
const QByteArray encryptingModes[] = {"verify-full", "verify-ca", "require"};

// The values libpq took for the service: from the entry, the environment or its defaults.
QHash<QByteArray, QByteArray> libpqOptions(const QByteArray& service) {
    // libpq reads all of them into a connection and checks them before it resolves or connects: a value it
    // refuses, here for an option the client never uses, stops it there with everything read.
    const char* const keywords[] = {"service", "target_session_attrs", nullptr};
    const char* const values[] = {service.constData(), "-", nullptr};
    pg_conn* probe = PQconnectStartParams(keywords, values, 0);
    QHash<QByteArray, QByteArray> options;
    if (!probe)
        return options;
    PQconninfoOption* read = PQconninfo(probe);
    for (const PQconninfoOption* option = read; option && option->keyword; ++option) {
        if (option->val)
            options.insert(option->keyword, option->val);
    }
    PQconninfoFree(read);
    PQfinish(probe);
    return options;
}

// Whether the file holds the service's group, and then the first value it gives keyword, read as libpq reads
// it: lines without the surrounding white space, "#" comments, "[name]" groups, "key=value" settings.
std::optional<std::optional<QByteArray>> entryValue(const QString& path, const QByteArray& service,
                                                    const QByteArray& keyword) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool inGroup = false;
    bool found = false;
    std::optional<QByteArray> value;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (inGroup)
                break;
            inGroup = line.mid(1).startsWith(service) && line.mid(1 + service.size()).startsWith(']');
            found = found || inGroup;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inGroup && equals >= 0 && !value && line.left(equals) == keyword)
            value = line.mid(equals + 1);
    }
    if (!found)
        return std::nullopt;
    return value;
}

// The value the service's entry gives keyword, from the first file that holds the entry, as libpq looks.
std::optional<QByteArray> namedInEntry(const QByteArray& service, const QByteArray& keyword) {
    const QByteArray folder = qgetenv("PGSYSCONFDIR");
    const QString systemFile = QFile::decodeName(folder.isEmpty() ? QByteArray(systemConfigurationFolder) : folder) +
                               QStringLiteral("/pg_service.conf");
    for (const QString& path : {CloudConnectionService::userServiceFile(), systemFile}) {
        if (const auto entry = entryValue(path, service, keyword))
            return *entry;
    }
    return std::nullopt;
}

// A libpq list option: its comma-separated elements, none when it is empty.
QList<QByteArray> elements(const QByteArray& list) {
    return list.isEmpty() ? QList<QByteArray>() : list.split(',');
}

} // namespace

bool CloudConnectionService::Endpoint::isLocalSocket() const {
    if (!address.isEmpty())
        return false;
    return host.isEmpty() || host.startsWith('/') || host.startsWith('@');
}

QString CloudConnectionService::userServiceFile() {
    const QByteArray named = qgetenv("PGSERVICEFILE");
    return named.isEmpty() ? QDir::homePath() + QStringLiteral("/.pg_service.conf")
                           : QFileInfo(QFile::decodeName(named)).absoluteFilePath();
}

CloudConnectionService CloudConnectionService::read(const QString& service) {
    const QByteArray name = service.toUtf8();
    const QHash<QByteArray, QByteArray> options = libpqOptions(name);
    CloudConnectionService read;
    const QList<QByteArray> hosts = elements(options.value("host"));
    const QList<QByteArray> addresses = elements(options.value("hostaddr"));
    const QList<QByteArray> ports = elements(options.value("port"));
    // One port serves every host; libpq refuses lists of other lengths, and so does connecting then.
    const qsizetype count = std::max(hosts.size(), addresses.size());
    for (qsizetype index = 0; index < count; ++index) {
        read.endpoints.append(Endpoint{hosts.value(index), addresses.value(index),
                                       ports.size() == 1 ? ports.first() : ports.value(index)});
    }
    read.connectTimeout = options.value("connect_timeout");
    read.namedSslMode = namedInEntry(name, "sslmode");
    return read;
}

bool CloudConnectionService::reachesOverTcp() const {
    return std::any_of(endpoints.cbegin(), endpoints.cend(),
                       [](const Endpoint& endpoint) { return !endpoint.isLocalSocket(); });
}

CloudConnectionService::Tls CloudConnectionService::tls() const {
    if (!reachesOverTcp())
        return Tls::entrysOwn;
    if (!namedSslMode)
        return Tls::verifyFull;
    return std::find(std::begin(encryptingModes), std::end(encryptingModes), *namedSslMode) != std::end(encryptingModes)
               ? Tls::entrysOwn
               : Tls::refused;
}

} // namespace hortel
