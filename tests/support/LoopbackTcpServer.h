#pragma once

#include "files/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace hortel {

// A TCP listener on 127.0.0.1 for tests of a server that stalls or misbehaves. It answers nothing on the
// connections it accepts, answers as a script says, or relays them to a port of 127.0.0.1 (a real server behind
// it) and counts what reaches the clients; a relay whose server takes no connection ends the client's at once,
// as a pooler in front of a server that is down does. It can stop accepting (later connections wait in the
// listen queue, as with a server that no longer accepts), stop relaying (the connections stay open and silent,
// as with a server that hangs), pass the server's bytes on one at a time, and end connections part way, as a
// server that drops them during start-up does. Destruction closes everything, which also ends whatever still
// waits on it.
class LoopbackTcpServer {
public:
    // A script's whole answer on one connection to everything the connection has sent so far; the server sends
    // what it has not sent yet. Called on the server's thread.
    using Script = std::function<QByteArray(const QByteArray& received)>;
    // Whether a connection ends now, judged by everything its client has sent on it so far (nothing as it is
    // accepted); the bytes that came last are not passed on. Called on the server's thread.
    using Cut = std::function<bool(const QByteArray& sent)>;

    // A silent listener.
    LoopbackTcpServer();
    explicit LoopbackTcpServer(quint16 relayToPort);
    explicit LoopbackTcpServer(Script script);
    LoopbackTcpServer(const LoopbackTcpServer&) = delete;
    LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;
    ~LoopbackTcpServer();

    quint16 port() const { return port_; }
    int accepted() const { return accepted_.load(); }
    qint64 bytesToClients() const { return bytesToClients_.load(); }
    // What clients sent on connections that are not relayed, all of them in the order they came.
    QByteArray received() const;
    void stopAccepting();
    void stopRelaying();
    // From now on each connection gets the server's next byte once interval has passed since the one before.
    void trickle(std::chrono::milliseconds interval);
    // The next count connections accepted (every one, for -1) end where cut says.
    void cutConnections(Cut cut, int count = -1);

private:
    struct Link;

    LoopbackTcpServer(quint16 relayToPort, Script script);
    void serve();
    void wake();
    // The cut for a connection accepted now, if any.
    Cut nextCut();
    // Sends what is due of the link's pending bytes; false once the client is gone.
    bool sendDue(Link& link, std::chrono::steady_clock::time_point now);

    const quint16 relayToPort_;
    const Script script_;
    UniqueFd listener_;
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    quint16 port_ = 0;
    std::atomic<bool> accepting_{true};
    std::atomic<bool> relaying_{true};
    std::atomic<bool> stopping_{false};
    std::atomic<qint64> trickleInterval_{0};
    std::atomic<int> accepted_{0};
    std::atomic<qint64> bytesToClients_{0};
    mutable std::mutex mutex_;
    QByteArray received_;
    Cut cut_;
    int cutsLeft_ = 0;
    std::thread thread_;
};

} // namespace hortel
