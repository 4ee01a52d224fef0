/*
 * Starts test programs with posix_spawn and waits for them through a pidfd. runProgram wires
 * non-blocking close-on-exec pipes to the child's output and error, then polls the pidfd and both
 * pipes until the child ends or the deadline passes. After that it kills a late child, drains what
 * the pipes hold and reaps the child. BackgroundProgram spawns with its output discarded and keeps
 * the pidfd so that waitForFinished can poll it; its destructor kills and reaps a child not yet
 * reaped. A failure to create pipes, spawn, open the pidfd or poll aborts the whole test program.
 */
#include "SpawnedProgram.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <vector>

// The process's own environment, which comes first in each child's environment, before the extra
// entries.
extern char** environ;

namespace hortel {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void cannotSpawn(const QString& what) {
    std::fprintf(stderr, "spawned program: %s\n", qPrintable(what));
    std::abort();
}

// The child's standard output and error go to the given descriptors (-1: nowhere), its input is empty.
pid_t spawn(const QString& program, const QStringList& arguments, const QList<QByteArray>& extraEnvironment, int output,
            int errors) {
    // argumentBytes and environmentBytes own the bytes that argv and envp point into, so both must
    // live until posix_spawnp returns.
    QList<QByteArray> argumentBytes{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        argumentBytes.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QList<QByteArray> environmentBytes = extraEnvironment;
    std::vector<char*> envp;
    // Extra entries follow the inherited ones, so the list may hold a name twice.
    for (char** entry = environ; *entry; ++entry)
        envp.push_back(*entry);
    for (QByteArray& entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads /dev/null, so a child that asks for input sees its end at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errors >= 0)
        posix_spawn_file_actions_adddup2(&actions, errors, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH when the program name has no slash.
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        cannotSpawn(program + QStringLiteral(": cannot start"));
    return pid;
}

// Readable once the child has ended.
UniqueFd exitDescriptor(pid_t pid) {
    // pidfd_open through syscall. The descriptor becomes readable when the child ends, so poll can
    // wait for the exit alongside the pipes.
    UniqueFd descriptor(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (!descriptor)
        cannotSpawn(QStringLiteral("pidfd_open"));
    return descriptor;
}

// The exit code once the child has ended, -1 for a signal.
int reap(pid_t pid) {
    int status = 0;
    // Retries when a signal interrupts the wait. Without WNOHANG this blocks until the child has
    // ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int millisecondsUntil(Clock::time_point deadline) {
    // Rounded up, so a deadline 0.4 ms away gives 1 ms, not a busy 0. A deadline already past
    // gives 0, and a very distant one is capped at INT_MAX.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, INT_MAX));
}

// Appends what the pipe holds now; the bytes read, 0 at its end, -1 when it holds nothing now.
ssize_t readSome(int pipe, QByteArray& into) {
    char buffer[65536];
    // The pipes are non-blocking, so reading an empty but open pipe returns -1 at once instead of
    // waiting.
    const ssize_t got = ::read(pipe, buffer, sizeof buffer);
    if (got > 0)
        into.append(buffer, got);
    return got;
}

} // namespace

ProgramRun runProgram(const QString& program, const QStringList& arguments, std::chrono::milliseconds within,
                      bool mergeErrors) {
    int outputPipe[2];
    int errorPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child except as the descriptors duplicated onto 1
    // and 2. O_NONBLOCK lets each read stop at what is there.
    if (::pipe2(outputPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(errorPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        cannotSpawn(QStringLiteral("pipe"));
    const UniqueFd outputRead(outputPipe[0]);
    const UniqueFd errorRead(errorPipe[0]);
    UniqueFd outputWrite(outputPipe[1]);
    UniqueFd errorWrite(errorPipe[1]);
    const pid_t pid =
        spawn(program, arguments, {}, outputWrite.get(), mergeErrors ? outputWrite.get() : errorWrite.get());
    // The parent's write ends are closed, so a pipe reaches its end once the child and anything it
    // started close theirs. With mergeErrors the error pipe has no writer left and ends at once.
    outputWrite.reset();
    errorWrite.reset();
    const UniqueFd exited = exitDescriptor(pid);
    const Clock::time_point deadline = Clock::now() + within;
    ProgramRun run;
    QByteArray* const into[] = {&run.output, &run.errors};
    // Until the program ends, not until its output does: a server it started in the background may hold that
    // open much longer.
    pollfd waiting[3] = {{exited.get(), POLLIN, 0}, {outputRead.get(), POLLIN, 0}, {errorRead.get(), POLLIN, 0}};
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
        if (::poll(waiting, 3, millisecondsUntil(deadline)) < 0) {
            if (errno == EINTR)
                continue;
            cannotSpawn(QStringLiteral("poll"));
        }
        // A timeout returns no events; the while condition then ends the loop at the deadline.
        ended = waiting[0].revents != 0;
        for (int pipe = 1; pipe < 3; ++pipe) {
            // A pipe at its end is left out of the next poll.
            if (waiting[pipe].revents && readSome(waiting[pipe].fd, *into[pipe - 1]) == 0)
                waiting[pipe].fd = -1;
        }
    }
    // A child still running at the deadline is killed, and its exit code becomes -1 below.
    if (!ended)
        ::kill(pid, SIGKILL);
    // Takes only what the pipes hold already, without waiting for their ends.
    for (int pipe = 1; pipe < 3; ++pipe) {
        while (waiting[pipe].fd >= 0 && readSome(waiting[pipe].fd, *into[pipe - 1]) > 0) {
        }
    }
    const int exitCode = reap(pid);
    run.exitCode = ended ? exitCode : -1;
    return run;
}

BackgroundProgram::BackgroundProgram(const QString& program, const QStringList& arguments,
                                     const QList<QByteArray>& extraEnvironment)
    : pid_(spawn(program, arguments, extraEnvironment, -1, -1)), exited_(exitDescriptor(pid_)) {}

// A child not yet reaped is killed and reaped, so no zombie is left behind.
BackgroundProgram::~BackgroundProgram() {
    if (reaped_)
        return;
    ::kill(pid_, SIGKILL);
    reap(pid_);
}

bool BackgroundProgram::waitForFinished(std::chrono::milliseconds within) {
    if (reaped_)
        return true;
    pollfd waiting{exited_.get(), POLLIN, 0};
    const Clock::time_point deadline = Clock::now() + within;
    int ready = 0;
    // ready is 0 on timeout. The child is reaped only once its pidfd reports the exit.
    while ((ready = ::poll(&waiting, 1, millisecondsUntil(deadline))) < 0 && errno == EINTR) {
    }
    if (ready <= 0)
        return false;
    reap(pid_);
    reaped_ = true;
    return true;
}

} // namespace hortel
