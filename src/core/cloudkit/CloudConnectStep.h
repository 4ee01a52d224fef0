#pragma once

#include "files/UniqueFd.h"

namespace hortel {

// One step of libpq's connecting, watched on a second descriptor of its socket. Over TCP the step's writes leave
// only once the step is over, and the socket outlives libpq's own closing of it in the step, so what the peer
// did by then is never its answer to the step itself: a server refused for failing to prove itself over TLS has
// not yet heard so, and still waits for the client.
class CloudConnectStep {
public:
    // Before the step, on the socket libpq connects with.
    explicit CloudConnectStep(int socket);
    CloudConnectStep(const CloudConnectStep&) = delete;
    CloudConnectStep& operator=(const CloudConnectStep&) = delete;
    // Lets the step's writes go.
    ~CloudConnectStep();

    // After the step: whether the peer had ended the connection (closed or reset it).
    bool peerEnded() const;

private:
    UniqueFd socket_;
};

} // namespace hortel
