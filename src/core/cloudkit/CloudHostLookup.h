#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace hortel {

class CloudDatabaseOperation;

// Turns a host name into numeric addresses, in the order to try them; none when the name has none. May wait as
// long as the name servers let it.
using CloudHostResolver = std::function<QList<QByteArray>(const QByteArray& host)>;

// One host name looked up on a thread of its own, which nobody waits for: whoever needs the addresses waits
// only until a deadline or a cancel, while the system's resolver may still wait for its name servers.
class CloudHostLookup {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the lookup; throws std::system_error when no thread can start.
    CloudHostLookup(const QByteArray& host, const CloudHostResolver& resolver);

    bool isFinished() const;
    // The addresses once the lookup has finished; nothing when until passed or the operation was cancelled
    // first.
    std::optional<QList<QByteArray>> wait(const CloudDatabaseOperation* operation, Clock::time_point until) const;

    // The system's resolver, as libpq asks it: every address family, stream sockets.
    static QList<QByteArray> resolveWithSystem(const QByteArray& host);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace hortel
