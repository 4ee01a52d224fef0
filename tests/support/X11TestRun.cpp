#include "support/X11TestRun.h"

#include "support/EndProcess.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace hortel::testing {

namespace {

// Bounded waits for other processes.
constexpr int x11StartMilliseconds = 10000;
constexpr int runMilliseconds = 120000;

// Starts a private X server and answers its display, or nothing with the reason in failure.
QString startXvfb(QProcess& server, QString& failure) {
    server.setStandardErrorFile(QProcess::nullDevice());
    // The server picks a free display and prints its number once it accepts clients.
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
    if (!server.waitForStarted(x11StartMilliseconds)) {
        failure = QStringLiteral("Xvfb does not start (bash scripts/install-test-deps.sh installs it)");
        return {};
    }
    while (!server.canReadLine() && server.waitForReadyRead(x11StartMilliseconds)) {
    }
    const QString number = QString::fromLatin1(server.readLine()).trimmed();
    if (number.isEmpty())
        failure = QStringLiteral("Xvfb printed no display");
    return number.isEmpty() ? QString() : QStringLiteral(":") + number;
}

} // namespace

bool isX11TestRun() {
    return qEnvironmentVariable(testPlatformVariable) == QStringLiteral("xcb");
}

QString runCurrentTestOnX11() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());

    QProcess server;
    QString failure;
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = startXvfb(server, failure);
    if (display.isEmpty()) {
        endProcess(server);
        return failure;
    }

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QString::fromLatin1(testPlatformVariable), QStringLiteral("xcb"));
    // The one test runs whole in the child, whichever shard of the suite this process is.
    for (const char* sharding : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"})
        environment.remove(QString::fromLatin1(sharding));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    const bool finished = run.waitForFinished(runMilliseconds);
    if (!finished)
        endProcess(run);
    const QString output = QString::fromUtf8(run.readAll());
    endProcess(server);
    // Passing means exactly this one test ran; a filter that matched nothing passes too.
    if (!finished || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0 ||
        !output.contains(QStringLiteral("[  PASSED  ] 1 test.")))
        return QStringLiteral("the run of ") + name + QStringLiteral(" on X11 (display ") + display +
               QStringLiteral(") failed:\n") + output;
    return {};
}

} // namespace hortel::testing
