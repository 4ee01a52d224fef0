/*
 * One background thread runs serve(), a poll loop over a wake pipe, the listener and two entries
 * for each accepted link. The test's setters store atomics and write a byte to the wake pipe, so
 * poll returns and the loop rebuilds its list with the new settings. cut_, cutsLeft_ and received_
 * are shared under mutex_. Each link is relayed to relayToPort_, answered by the script, or left
 * silent, and its bytes for the client wait in pending until sendDue() lets them out. Destruction
 * stops and joins the thread.
 */
#include "LoopbackTcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace hortel {

using Clock = std::chrono::steady_clock;

// One accepted connection: its client, its connection to the server when relaying, and what waits to go to the
// client.
struct LoopbackTcpServer::Link {
    // A link whose client is reset is erased at the end of the loop pass.
    UniqueFd client;
    // Empty unless the link relays.
    UniqueFd server;
    Cut cut;
    // What the client sent, when the script answers it or a cut judges it.
    QByteArray received;
    QByteArray pending;
    // How much of the script's answer has already been queued, so that only the new tail is added.
    qsizetype answered = 0;
    // When the next trickled byte is due.
    Clock::time_point nextByte{};
};

namespace {

// Port 0 lets the kernel choose a free port.
sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Returns an empty descriptor when nothing accepts on that port, which leads serve() to drop the
// link.
UniqueFd connectTo(quint16 port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(port);
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return UniqueFd();
    return fd;
}

// What waits on fd; nothing once it has ended or failed.
std::optional<QByteArray> readSome(int fd) {
    // A result of 0 (end of stream) and a negative one (error) both come back as nullopt.
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0)
        return std::nullopt;
    return QByteArray(buffer, got);
}

// Repeats short writes until everything is sent. Any error, or a write of 0, fails.
bool writeAll(int fd, const char* bytes, qsizetype size) {
    for (qsizetype sent = 0; sent < size;) {
        const ssize_t wrote = ::write(fd, bytes + sent, size_t(size - sent));
        if (wrote <= 0)
            return false;
        sent += wrote;
    }
    return true;
}

} // namespace

LoopbackTcpServer::LoopbackTcpServer() : LoopbackTcpServer(0, Script()) {}

LoopbackTcpServer::LoopbackTcpServer(quint16 relayToPort) : LoopbackTcpServer(relayToPort, Script()) {}

LoopbackTcpServer::LoopbackTcpServer(Script script) : LoopbackTcpServer(0, std::move(script)) {}

// Binds port 0 and reads back the port the kernel chose, with a listen backlog of 8. It throws if
// any step fails. The thread starts last, once every descriptor serve() uses is set.
LoopbackTcpServer::LoopbackTcpServer(quint16 relayToPort, Script script)
    : relayToPort_(relayToPort), script_(std::move(script)) {
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback(0);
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

// stopping_ is set before the wake, so the loop sees it when poll returns.
LoopbackTcpServer::~LoopbackTcpServer() {
    stopping_.store(true);
    wake();
    thread_.join();
}

QByteArray LoopbackTcpServer::received() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

// Only makes the pipe readable; a failed write is ignored.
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

void LoopbackTcpServer::trickle(std::chrono::milliseconds interval) {
    trickleInterval_.store(interval.count());
    wake();
}

// A count of -1 never runs out, because nextCut() decrements only positive counts. With a count of
// 2, the third connection gets no cut.
void LoopbackTcpServer::cutConnections(Cut cut, int count) {
    const std::lock_guard lock(mutex_);
    cut_ = std::move(cut);
    cutsLeft_ = count;
}

LoopbackTcpServer::Cut LoopbackTcpServer::nextCut() {
    const std::lock_guard lock(mutex_);
    if (cutsLeft_ == 0)
        return Cut();
    if (cutsLeft_ > 0)
        --cutsLeft_;
    return cut_;
}

// Returns true when nothing is due. Without trickling, all pending bytes go at once. With a 50 ms
// interval and "abc" pending, one byte goes and the next is due 50 ms later.
bool LoopbackTcpServer::sendDue(Link& link, Clock::time_point now) {
    const std::chrono::milliseconds interval(trickleInterval_.load());
    if (link.pending.isEmpty() || (interval.count() > 0 && now < link.nextByte))
        return true;
    const qsizetype count = interval.count() > 0 ? 1 : link.pending.size();
    if (!writeAll(link.client.get(), link.pending.constData(), count))
        return false;
    link.pending.remove(0, count);
    link.nextByte = now + interval;
    bytesToClients_.fetch_add(count);
    return true;
}

void LoopbackTcpServer::serve() {
    std::vector<Link> links;
    // Index 0 is the wake pipe, index 1 the listener, and link i has 2+2i for its client and 3+2i
    // for its server. Descriptors of -1 are ignored by poll. A relayed client is not read while
    // relaying is stopped.
    while (!stopping_.load()) {
        // The wake pipe, the listener while accepting, then each link's client and server while relaying; the
        // client of a link without server is read and answered by the script.
        std::vector<pollfd> waiting{{wakeRead_.get(), POLLIN, 0},
                                    {accepting_.load() ? listener_.get() : -1, POLLIN, 0}};
        const bool relaying = relaying_.load();
        const bool trickling = trickleInterval_.load() > 0;
        std::optional<Clock::time_point> nextByte;
        for (const Link& link : links) {
            const bool sending = relaying || !link.server;
            waiting.push_back({sending ? link.client.get() : -1, POLLIN, 0});
            waiting.push_back({relaying ? link.server.get() : -1, POLLIN, 0});
            // The earliest due byte bounds the poll timeout.
            if (sending && trickling && !link.pending.isEmpty())
                nextByte = std::min(nextByte.value_or(link.nextByte), link.nextByte);
        }
        // -1 waits without a limit. Rounding up keeps poll from waking before the byte is due, and
        // an overdue byte gives 0.
        int timeout = -1;
        if (nextByte) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nextByte - Clock::now()).count();
            timeout = int(std::clamp<qint64>(left, 0, INT_MAX));
        }
        // A failed poll, such as one interrupted by a signal, simply starts a fresh pass.
        if (::poll(waiting.data(), waiting.size(), timeout) < 0)
            continue;
        // Reads up to 64 wake bytes; any left over only cause another pass.
        if (waiting[0].revents) {
            char drained[64];
            [[maybe_unused]] const ssize_t got = ::read(wakeRead_.get(), drained, sizeof drained);
        }
        if (waiting[1].revents & POLLIN) {
            UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client) {
                accepted_.fetch_add(1);
                Link link;
                link.client = std::move(client);
                link.cut = nextCut();
                // The cut is first asked with no bytes. If it says to end, or the relay cannot
                // connect, the Link goes out of scope and closes the client.
                const bool endsAtOnce = link.cut && link.cut(QByteArray());
                if (!endsAtOnce && relayToPort_)
                    link.server = connectTo(relayToPort_);
                // A link not kept closes the client's connection as it goes.
                if (!endsAtOnce && (!relayToPort_ || link.server))
                    links.push_back(std::move(link));
            }
        }
        const Clock::time_point now = Clock::now();
        // Links accepted in this pass have no poll entries yet; the size check skips them until
        // the next pass.
        for (size_t index = 0; index < links.size() && 2 + 2 * index + 1 < waiting.size(); ++index) {
            Link& link = links[index];
            const short fromClient = waiting[2 + 2 * index].revents;
            const short fromServer = waiting[2 + 2 * index + 1].revents;
            bool open = true;
            if (fromClient) {
                const std::optional<QByteArray> bytes = readSome(link.client.get());
                open = bytes.has_value();
                // received_ collects only what non-relayed clients send.
                if (open && !link.server) {
                    const std::lock_guard lock(mutex_);
                    received_ += *bytes;
                }
                // Each link keeps its own history only when a cut or the script needs it.
                if (open && (link.cut || !link.server))
                    link.received += *bytes;
                // The cut is judged before relaying, so the bytes that made it end are never
                // forwarded.
                if (open && link.cut && link.cut(link.received)) {
                    open = false;
                } else if (open && link.server) {
                    open = writeAll(link.server.get(), bytes->constData(), bytes->size());
                } else if (open && script_) {
                    // The script sees everything so far. If its answer was "AB" and is now "ABCD",
                    // only "CD" is queued and answered becomes 4.
                    const QByteArray answer = script_(link.received);
                    link.pending += answer.mid(link.answered);
                    link.answered = std::max(link.answered, answer.size());
                }
            }
            if (open && fromServer) {
                const std::optional<QByteArray> bytes = readSome(link.server.get());
                open = bytes.has_value();
                if (open)
                    link.pending += *bytes;
            }
            // While relaying is stopped, relayed links keep their pending bytes; non-relayed links
            // still send theirs.
            if (open && (relaying || !link.server))
                open = sendDue(link, now);
            // Closing both ends marks the link for the erase after this loop.
            if (!open) {
                link.client.reset();
                link.server.reset();
            }
        }
        std::erase_if(links, [](const Link& link) { return !link.client; });
    }
}

} // namespace hortel
