/*
 * Starts a dbus-daemon of the test's own from a configuration written into a temporary folder,
 * reads the address it prints, and connects to it under a name unique to this object. Fake
 * services run as python3-dbusmock processes on that bus: startMock waits until one owns its name,
 * stopMock until the name is gone. A setup step that fails stores its reason in failure_ and stops
 * there, so a test checks failure() before using the bus. The daemon and each mock are tied to
 * this program's life and ended in the destructor, mocks before the daemon.
 */
#include "support/PrivateBus.h"

#include "support/EndProcess.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QTest>
#include <QUuid>

#include <csignal>

#include <sys/prctl.h>

namespace hortel::testing {

namespace {

// Bounded waits for other processes; never a wait on the code under test.
constexpr int startMilliseconds = 10000;

// Like the standard session bus, without service activation: nothing starts by itself.
const char* const configuration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

void endWithThisProgram(QProcess& process) {
    // Runs in the child between fork and exec; the signal comes when the forking thread ends.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// A fresh UUID in the connection name keeps two buses in one test program from sharing a named Qt
// connection.
PrivateBus::PrivateBus() : connectionName_(QStringLiteral("test-bus-") + QUuid::createUuid().toString()) {
    if (!folder_.isValid()) {
        failure_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString configPath = folder_.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(configuration).arg(folder_.path()).toUtf8()) < 0) {
        failure_ = QStringLiteral("cannot write the bus configuration");
        return;
    }
    config.close();
    endWithThisProgram(daemon_);
    // --print-address=1 writes the bus address to standard output, read below; --nofork keeps the
    // daemon as this QProcess's own child so that it can be ended.
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configPath,
                                                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(startMilliseconds)) {
        failure_ = QStringLiteral("dbus-daemon does not start (bash scripts/install-test-deps.sh installs it)");
        return;
    }
    // Waits until a whole line is there; a timeout ends the loop with whatever was read, possibly
    // nothing, which the empty check below catches.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(startMilliseconds)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
        failure_ = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    // The first connection() call connects; later calls get the same named connection back from
    // Qt.
    if (!connection().isConnected())
        failure_ = QStringLiteral("cannot connect to the private bus: ") + connection().lastError().message();
}

PrivateBus::~PrivateBus() {
    for (Mock& mock : mocks_)
        end(*mock.process);
    // Mocks end first, while the daemon still runs, then the named connection is dropped before
    // the daemon ends.
    QDBusConnection::disconnectFromBus(connectionName_);
    end(daemon_);
}

QDBusConnection PrivateBus::connection() const {
    // Without an address no connection is attempted; the name alone gives one that is not
    // connected.
    return address_.isEmpty() ? QDBusConnection(connectionName_)
                              : QDBusConnection::connectToBus(address_, connectionName_);
}

bool PrivateBus::startMock(const QStringList& arguments, const QString& busName) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables name this bus; the mock is told which one to use.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithThisProgram(*process);
    // Standard error goes to the test's output for diagnosis; standard output is discarded.
    process->setStandardOutputFile(QProcess::nullDevice());
    // Debian's own interpreter: another python3 earlier on the PATH may not see Debian's packages.
    process->start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} << arguments);
    if (!process->waitForStarted(startMilliseconds)) {
        failure_ = QStringLiteral("python3-dbusmock does not start (bash scripts/install-test-deps.sh installs it)");
        return false;
    }
    const QDBusConnection bus = connection();
    // Stops waiting early when the mock exits, so a mock that fails to start fails fast rather
    // than after the full wait.
    const bool owned = QTest::qWaitFor(
        [&] { return bus.interface()->isServiceRegistered(busName).value() || process->state() != QProcess::Running; },
        startMilliseconds);
    // Checked again because qWaitFor also returns true when the process exited without owning the
    // name.
    if (!owned || !bus.interface()->isServiceRegistered(busName).value()) {
        failure_ = QStringLiteral("the mock of ") + busName + QStringLiteral(" did not come up");
        end(*process);
        return false;
    }
    mocks_.push_back(Mock{busName, std::move(process)});
    return true;
}

bool PrivateBus::stopMock(const QString& busName) {
    for (auto it = mocks_.begin(); it != mocks_.end(); ++it) {
        if (it->busName != busName)
            continue;
        end(*it->process);
        // Erasing destroys the QProcess after end() stopped it; the loop returns below, so the
        // erased iterator is never used again.
        mocks_.erase(it);
        const QDBusConnection bus = connection();
        return QTest::qWaitFor([&] { return !bus.interface()->isServiceRegistered(busName).value(); },
                               startMilliseconds);
    }
    // Reached only when no mock owns busName; a name that stays registered also gives false, from
    // the wait above.
    return false;
}

bool PrivateBus::call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Blocks for at most startMilliseconds; a timeout comes back as an error reply and so counts
    // as a failure.
    const QDBusMessage reply = connection().call(message, QDBus::Block, startMilliseconds);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // Overwrites failure_, so after a failed call failure() is non-empty even though the bus
        // itself is up.
        failure_ = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    return true;
}

bool PrivateBus::emitSignal(const QString& service, const QString& path, const QString& interface, const QString& name,
                            const QString& signature, const QVariantList& arguments) {
    // dbusmock's EmitSignal takes interface, name, signature and arguments as its own four
    // arguments, sent to the mock's object at path.
    return call(service, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"),
                {interface, name, signature, arguments});
}

void PrivateBus::end(QProcess& process) {
    endProcess(process, startMilliseconds);
}

} // namespace hortel::testing
