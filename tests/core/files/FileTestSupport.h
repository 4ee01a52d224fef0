#pragma once

#include "files/FlockDeadline.h"
#include "files/PlatformFileError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/stat.h>

namespace hortel::testing {

// The errno of the PlatformFileError that `operation` throws, or -1 when it throws nothing.
template <typename Operation> int platformErrno(Operation&& operation) {
    try {
        operation();
    } catch (const PlatformFileError& error) {
        return error.errorNumber();
    }
    return -1;
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

inline void putFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

inline mode_t permissionBits(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// Every name in the folder, hidden ones included.
inline QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Time for a lock wait that moves only when the wait sleeps: a deadline passes without any real waiting.
struct SteppedTime {
    std::chrono::steady_clock::time_point now{};
    std::chrono::milliseconds slept{0};
    int sleeps = 0;
    // Runs after each sleep, for instance to let the other holder go.
    std::function<void()> afterSleep;

    FlockDeadline deadline(std::chrono::milliseconds limit) {
        return FlockDeadline{limit, [this] { return now; },
                             [this](std::chrono::milliseconds duration) {
                                 now += duration;
                                 slept += duration;
                                 ++sleeps;
                                 if (afterSleep)
                                     afterSleep();
                             }};
    }
};

} // namespace hortel::testing
