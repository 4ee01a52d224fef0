#include "cloudkit/CloudConnectStep.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace hortel {
namespace {

// A local socket has no such option; libpq never speaks TLS over one.
void hold(int socket, int on) {
    ::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

} // namespace

CloudConnectStep::CloudConnectStep(int socket) : socket_(::fcntl(socket, F_DUPFD_CLOEXEC, 0)) {
    if (socket_)
        hold(socket_.get(), 1);
}

CloudConnectStep::~CloudConnectStep() {
    if (socket_)
        hold(socket_.get(), 0);
}

bool CloudConnectStep::peerEnded() const {
    pollfd watched{socket_.get(), POLLRDHUP, 0};
    return socket_ && ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace hortel
