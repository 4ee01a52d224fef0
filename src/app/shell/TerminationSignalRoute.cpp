/*
 * Turns SIGTERM, SIGINT and SIGHUP into a quit call on the event loop. The handler writes one byte
 * into a non-blocking pipe. A socket notifier on the read end then calls arrived, which drains the
 * pipe and quits. The write end is a global the handler can reach, so only one route may exist at
 * a time.
 */
#include "shell/TerminationSignalRoute.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace hortel {

namespace {

constexpr std::array<int, 3> routedSignals = {SIGTERM, SIGINT, SIGHUP};

// Written by the signal handler, which may do nothing but async-signal-safe calls.
volatile sig_atomic_t writeEnd = -1;
std::array<struct sigaction, routedSignals.size()> previousActions;

extern "C" void wakeTheEventLoop(int signal) {
    // write may change errno, which the interrupted code could be reading.
    const int savedErrno = errno;
    const char byte = char(signal);
    // A full pipe already holds a wake-up; the byte may be lost.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignalRoute::TerminationSignalRoute(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    if (writeEnd >= 0)
        throw std::logic_error("a termination signal route is already installed");
    int ends[2];
    // Non-blocking, so the handler never stalls on a full pipe; close-on-exec, so executed
    // programs do not inherit the ends.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the termination signal pipe");
    readEnd_ = ends[0];
    writeEnd = ends[1];
    notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignalRoute::arrived);
    struct sigaction action = {};
    action.sa_handler = wakeTheEventLoop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < routedSignals.size(); ++i)
        ::sigaction(routedSignals[i], &action, &previousActions[i]);
}

TerminationSignalRoute::~TerminationSignalRoute() {
    // The previous handlers are restored before the pipe closes, so no later signal writes to a
    // closed descriptor.
    for (size_t i = 0; i < routedSignals.size(); ++i)
        ::sigaction(routedSignals[i], &previousActions[i], nullptr);
    delete notifier_;
    ::close(std::exchange(readEnd_, -1));
    ::close(writeEnd);
    writeEnd = -1;
}

void TerminationSignalRoute::arrived() {
    char bytes[16];
    // Several signals collapse into one quit. The loop stops when read fails on the empty
    // non-blocking pipe.
    while (::read(readEnd_, bytes, sizeof bytes) > 0) {
    }
    if (quit_)
        quit_();
}

} // namespace hortel
