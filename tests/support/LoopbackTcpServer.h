#pragma once

#include "files/UniqueFd.h"

#include <QString>

#include <atomic>
#include <thread>

namespace hortel {

// A TCP listener on 127.0.0.1 for tests of a server that stalls. It answers nothing on the connections it
// accepts, or relays them to a Unix socket (a real server behind it) and counts what reaches the clients. It
// can stop accepting (later connections wait in the listen queue, as with a server that no longer accepts)
// and stop relaying (the connections stay open and silent, as with a server that hangs). Destruction closes
// everything, which also ends whatever still waits on it.
class LoopbackTcpServer {
public:
    // A silent listener when relayTo is empty.
    explicit LoopbackTcpServer(const QString& relayTo = {});
    LoopbackTcpServer(const LoopbackTcpServer&) = delete;
    LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;
    ~LoopbackTcpServer();

    quint16 port() const { return port_; }
    int accepted() const { return accepted_.load(); }
    qint64 bytesToClients() const { return bytesToClients_.load(); }
    void stopAccepting();
    void stopRelaying();

private:
    void serve();
    void wake();

    QString relayTo_;
    UniqueFd listener_;
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    quint16 port_ = 0;
    std::atomic<bool> accepting_{true};
    std::atomic<bool> relaying_{true};
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<qint64> bytesToClients_{0};
    std::thread thread_;
};

} // namespace hortel
