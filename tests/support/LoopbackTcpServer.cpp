#include "LoopbackTcpServer.h"

#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace hortel {
namespace {

// One accepted connection and, when relaying, its connection to the server.
struct Link {
    UniqueFd client;
    UniqueFd server;
};

UniqueFd connectTo(const QString& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::min<size_t>(size_t(name.size()), sizeof address.sun_path - 1));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return UniqueFd();
    return fd;
}

// Moves what waits on from to to; false once from has ended or either side failed.
bool forward(int from, int to, std::atomic<qint64>* counted) {
    char buffer[65536];
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    for (ssize_t sent = 0; sent < got;) {
        const ssize_t wrote = ::write(to, buffer + sent, size_t(got - sent));
        if (wrote <= 0)
            return false;
        sent += wrote;
    }
    if (counted)
        counted->fetch_add(got);
    return true;
}

} // namespace

LoopbackTcpServer::LoopbackTcpServer(const QString& relayTo) : relayTo_(relayTo) {
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int pipeEnds[2];
    if (!listener_ || ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 8) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("loopback listener");
    port_ = ntohs(address.sin_port);
    wakeRead_ = UniqueFd(pipeEnds[0]);
    wakeWrite_ = UniqueFd(pipeEnds[1]);
    thread_ = std::thread([this] { serve(); });
}

LoopbackTcpServer::~LoopbackTcpServer() {
    stopping_.store(true);
    wake();
    thread_.join();
}

void LoopbackTcpServer::wake() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_.get(), &byte, 1);
}

void LoopbackTcpServer::stopAccepting() {
    accepting_.store(false);
    wake();
}

void LoopbackTcpServer::stopRelaying() {
    relaying_.store(false);
    wake();
}

void LoopbackTcpServer::serve() {
    std::vector<Link> links;
    while (!stopping_.load()) {
        // The wake pipe, the listener while accepting, then each link's client and server while relaying; a
        // silent link's client is read and dropped so that its writes never fill up.
        std::vector<pollfd> waiting{{wakeRead_.get(), POLLIN, 0},
                                    {accepting_.load() ? listener_.get() : -1, POLLIN, 0}};
        const bool relaying = relaying_.load();
        for (const Link& link : links) {
            waiting.push_back({relaying || !link.server ? link.client.get() : -1, POLLIN, 0});
            waiting.push_back({relaying ? link.server.get() : -1, POLLIN, 0});
        }
        if (::poll(waiting.data(), waiting.size(), -1) < 0)
            continue;
        if (waiting[0].revents) {
            char drained[64];
            [[maybe_unused]] const ssize_t got = ::read(wakeRead_.get(), drained, sizeof drained);
        }
        if (waiting[1].revents & POLLIN) {
            UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client) {
                accepted_.fetch_add(1);
                links.push_back(Link{std::move(client), relayTo_.isEmpty() ? UniqueFd() : connectTo(relayTo_)});
            }
        }
        for (size_t index = 0; index < links.size() && 2 + 2 * index + 1 < waiting.size(); ++index) {
            Link& link = links[index];
            const short fromClient = waiting[2 + 2 * index].revents;
            const short fromServer = waiting[2 + 2 * index + 1].revents;
            bool open = true;
            if (fromClient) {
                if (link.server) {
                    open = forward(link.client.get(), link.server.get(), nullptr);
                } else {
                    char dropped[4096];
                    open = ::read(link.client.get(), dropped, sizeof dropped) > 0;
                }
            }
            if (open && fromServer)
                open = forward(link.server.get(), link.client.get(), &bytesToClients_);
            if (!open) {
                link.client.reset();
                link.server.reset();
            }
        }
        std::erase_if(links, [](const Link& link) { return !link.client; });
    }
}

} // namespace hortel
