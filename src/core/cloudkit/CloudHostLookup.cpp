/*
 * Looks up a host name on a detached thread, so a deadline or a cancel never has to wait for the
 * system resolver. The thread and any waiters share one Shared through a shared pointer. The
 * thread stores the addresses under the mutex and then signals an eventfd. Waiters poll that
 * eventfd together with the operation's wake descriptor until the lookup is finished, the deadline
 * passes, or the operation is cancelled.
 */
#include "cloudkit/CloudHostLookup.h"

#include "cloudkit/CloudDatabaseOperation.h"
#include "cloudkit/CloudDatabaseWait.h"
#include "files/UniqueFd.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>

namespace hortel {

// What the lookup's thread and its waiters share; the thread may outlive every waiter.
struct CloudHostLookup::Shared {
    std::mutex mutex;
    bool finished = false;
    QList<QByteArray> addresses;
    // Readable once finished; -1 when the system gave none.
    const UniqueFd ready{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

CloudHostLookup::CloudHostLookup(const QByteArray& host, const CloudHostResolver& resolver)
    : shared_(std::make_shared<Shared>()) {
    // Everything the thread uses is captured by value: the shared pointer, host and resolver. The
    // detached thread therefore never touches the CloudHostLookup, which may already be gone.
    std::thread([shared = shared_, host, resolver] {
        QList<QByteArray> addresses;
        try {
            addresses = resolver(host);
        } catch (...) {
            // A resolver that fails found no address.
        }
        {
            // Results are published under the mutex before the eventfd is signalled. Any waiter
            // that the signal wakes then finds finished set.
            const std::lock_guard lock(shared->mutex);
            shared->addresses = std::move(addresses);
            shared->finished = true;
        }
        const std::uint64_t one = 1;
        // Nothing ever reads the counter back, so the eventfd stays readable. Every later wait
        // returns at once and finds the lookup finished.
        [[maybe_unused]] const ssize_t written = ::write(shared->ready.get(), &one, sizeof one);
    }).detach();
}

bool CloudHostLookup::isFinished() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->finished;
}

std::optional<QList<QByteArray>> CloudHostLookup::wait(const CloudDatabaseOperation* operation,
                                                       Clock::time_point until) const {
    // Without an operation there is nothing to wake on except the lookup itself.
    const int wake = operation ? operation->wakeDescriptor() : -1;
    for (;;) {
        {
            const std::lock_guard lock(shared_->mutex);
            // A finished lookup is returned even after a cancel, because this check comes before
            // the cancel check.
            if (shared_->finished)
                return shared_->addresses;
        }
        if (CloudDatabaseWait::cancelled(operation) || Clock::now() >= until)
            return std::nullopt;
        // Without a descriptor of its own, the lookup's end is looked for as often as a cancel would be.
        const Clock::time_point next = shared_->ready ? CloudDatabaseWait::nextLook(operation, until)
                                                      : std::min(until, Clock::now() + CloudDatabaseWait::lookAgain);
        // The result is not used; each pass of the loop checks the shared state, the cancel and
        // the deadline again.
        CloudDatabaseWait::waitFor(shared_->ready.get(), POLLIN, wake, next);
    }
}

QList<QByteArray> CloudHostLookup::resolveWithSystem(const QByteArray& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    QList<QByteArray> addresses;
    // A failed lookup yields an empty list, which callers treat as no address.
    if (::getaddrinfo(host.constData(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char text[NI_MAXHOST];
        // Addresses are kept as numeric text, in resolver order. A repeated address is kept only
        // once.
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0 &&
            !addresses.contains(QByteArray(text)))
            addresses.append(QByteArray(text));
    }
    ::freeaddrinfo(found);
    return addresses;
}

} // namespace hortel
