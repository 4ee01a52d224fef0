#include "shell/TerminationSignalRoute.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace hortel {
namespace {

struct RoutedSignal {
    const char* name;
    int number;
};
const RoutedSignal routedSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

// Whether the process has a handler of its own for the signal (its "SigCgt" mask in /proc).
bool catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

TEST(TerminationSignalRouteTest, EachSignalQuitsOnTheEventLoopAndTheOldHandlersReturnAfterwards) {
    struct sigaction before[std::size(routedSignals)];
    for (size_t i = 0; i < std::size(routedSignals); ++i)
        sigaction(routedSignals[i].number, nullptr, &before[i]);
    {
        int quits = 0;
        const TerminationSignalRoute route([&] { ++quits; });
        for (const RoutedSignal& routed : routedSignals) {
            SCOPED_TRACE(routed.name);
            const int before = quits;
            ASSERT_EQ(std::raise(routed.number), 0);
            // Nothing runs inside the handler; the quit comes from the event loop.
            EXPECT_EQ(quits, before);
            EXPECT_TRUE(QTest::qWaitFor([&] { return quits == before + 1; }, 5000));
        }
        EXPECT_THROW(TerminationSignalRoute([] {}), std::logic_error);
    }
    for (size_t i = 0; i < std::size(routedSignals); ++i) {
        SCOPED_TRACE(routedSignals[i].name);
        struct sigaction after;
        sigaction(routedSignals[i].number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler);
    }
}

TEST(TerminationSignalRouteTest, TheProgramEndsNormallyWhenTerminated) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QString::fromLatin1(variable), home.path());
    // Never the machine's buses.
    const QString noBus = QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
    for (const RoutedSignal& routed : routedSignals) {
        SCOPED_TRACE(routed.name);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(HORTEL_PROGRAM), QStringList());
        ASSERT_TRUE(program.waitForStarted(10000));
        // Sent only once the program routes the signal; before that it would simply die of it.
        const bool routes = QTest::qWaitFor([&] { return catches(program.processId(), routed.number); }, 20000);
        EXPECT_TRUE(routes);
        if (!routes) {
            program.kill();
            program.waitForFinished(10000);
            continue;
        }
        ::kill(pid_t(program.processId()), routed.number);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }
}

} // namespace
} // namespace hortel
