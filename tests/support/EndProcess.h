#pragma once

#include <QProcess>

namespace hortel::testing {

// Ends a process a test started: asked to terminate, killed when it does not end within the time.
inline void endProcess(QProcess& process, int milliseconds = 10000) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(milliseconds)) {
        process.kill();
        process.waitForFinished(milliseconds);
    }
}

} // namespace hortel::testing
