#pragma once

#include "files/UniqueFd.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>

namespace hortel {

// Programs the tests start, through posix_spawn. QProcess starts its children with a clone that shares the
// parent's memory, and ThreadSanitizer's handling of that clone rewrites the parent's own records: from then on
// it misses every lock the starting thread takes, reports races that are none and can trip its own checks.

// How a program run ended: exitCode is -1 when it did not end by itself within the time (it was killed) or was
// ended by a signal.
struct ProgramRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;

    bool succeeded() const { return exitCode == 0; }
};

// Runs the program (looked up on PATH unless it is a path) to its end, for at most within; its standard error
// goes into errors, or into output with mergeErrors. The program's standard input is empty.
ProgramRun runProgram(const QString& program, const QStringList& arguments, std::chrono::milliseconds within,
                      bool mergeErrors = false);

// A program running in the background, its output discarded, until it ends; destroying this object kills it.
class BackgroundProgram {
public:
    // extraEnvironment holds "NAME=value" entries on top of the process's own environment. Aborts the test program
    // when the program cannot be started.
    BackgroundProgram(const QString& program, const QStringList& arguments,
                      const QList<QByteArray>& extraEnvironment = {});
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    ~BackgroundProgram();

    // Whether it ended within the time.
    bool waitForFinished(std::chrono::milliseconds within);

private:
    pid_t pid_ = -1;
    UniqueFd exited_;
    bool reaped_ = false;
};

} // namespace hortel
