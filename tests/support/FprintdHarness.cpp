/*
 * Runs one real fprintd per test program on a private bus with a mock polkit, and drives it over
 * D-Bus and through its virtual reader's Unix socket. shared() builds it on first use, and setUp()
 * starts the polkit mock, allows three actions, then starts fprintd; every D-Bus request goes
 * through call(), which blocks for at most waitMilliseconds. Enrolment reports collect in the
 * member enrollment_, while the verification helpers subscribe a local watch only for as long as
 * they need it. Reader commands go through send(), and sendAndAwaitReport() counts reports so that
 * the next command goes only after fprintd reported the last one. A second named connection,
 * holderName, plays another client that claims the reader.
 */
#include "support/FprintdHarness.h"

#include "biometric/Fprintd.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace hortel::testing {

namespace {

// shared() checks that this path exists and reports fprintd as missing when it does not.
const QString fprintdProgram = QStringLiteral("/usr/libexec/fprintd");
const QString polkit = QStringLiteral("org.freedesktop.PolicyKit1");
const QString holderName = QStringLiteral("fprintd-harness-holder");
// Bounded waits for other processes; never a wait on the code under test.
constexpr int waitMilliseconds = 10000;

// A function-local static, so shared() and the post routine it registers reach the same pointer.
std::unique_ptr<FprintdHarness>& sharedHarness() {
    static std::unique_ptr<FprintdHarness> harness;
    return harness;
}

} // namespace

// Later calls return the cached harness even when setUp() failed, because the reason is kept in
// failure() rather than returned. missing is written only when fprintd is absent, and must not be
// null in that case.
FprintdHarness* FprintdHarness::shared(QString* missing) {
    std::unique_ptr<FprintdHarness>& harness = sharedHarness();
    if (harness)
        return harness.get();
    if (!QFile::exists(fprintdProgram)) {
        *missing = QStringLiteral("fprintd is not installed (bash scripts/install-test-deps.sh installs it)");
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    harness.reset(new FprintdHarness);
    harness->setUp();
    // Stopped while the application still runs: the processes and connections need its event loop.
    qAddPostRoutine([] { sharedHarness().reset(); });
    return harness.get();
}

// stopService() runs in the body, before the members are destroyed, so fprintd has ended before
// its state folder (folder_) and its bus (bus_) go away.
FprintdHarness::~FprintdHarness() {
    QDBusConnection::disconnectFromBus(holderName);
    stopService();
}

// Steps run in order and stop at the first failure, leaving its reason in failure_: bus, temporary
// folder, polkit mock, allowed actions, then fprintd.
bool FprintdHarness::setUp() {
    if (!bus_.failure().isEmpty()) {
        failure_ = bus_.failure();
        return false;
    }
    if (!folder_.isValid()) {
        failure_ = QStringLiteral("no temporary folder");
        return false;
    }
    // SetAllowed takes a single argument, the string list of polkit actions the mock is to allow.
    if (!bus_.startMock({QStringLiteral("--system"), QStringLiteral("--template"), QStringLiteral("polkitd")},
                        polkit) ||
        !bus_.call(polkit, QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                   QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("SetAllowed"),
                   {QStringList{QStringLiteral("net.reactivated.fprint.device.verify"),
                                QStringLiteral("net.reactivated.fprint.device.enroll"),
                                QStringLiteral("net.reactivated.fprint.device.setusername")}})) {
        failure_ = bus_.failure();
        return false;
    }
    return startService();
}

// A failed query to the bus daemon yields a default bool, so it reads as not registered.
bool FprintdHarness::serviceRunning() {
    return bus_.connection().interface()->isServiceRegistered(fprintd::service).value();
}

// A live process is reused only while it also reports a reader; otherwise any old process is
// stopped and a fresh one is started.
bool FprintdHarness::startService() {
    if (fprintd_ && fprintd_->state() == QProcess::Running && !devicePath().isEmpty())
        return true;
    stopService();
    fprintd_ = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // fprintd takes the private bus as its system bus, the socket path that send() connects to as
    // its virtual reader, and the temporary folder as its state, so a restart finds the same
    // prints.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus_.address());
    environment.insert(QStringLiteral("FP_VIRTUAL_DEVICE"), folder_.filePath(QStringLiteral("reader.sock")));
    environment.insert(QStringLiteral("STATE_DIRECTORY"), folder_.filePath(QStringLiteral("state")));
    fprintd_->setProcessEnvironment(environment);
    endWithThisProgram(*fprintd_);
    fprintd_->setStandardOutputFile(QProcess::nullDevice());
    // The log is appended to, so it keeps the output of earlier runs across restarts.
    fprintd_->setStandardErrorFile(folder_.filePath(QStringLiteral("fprintd.log")), QIODevice::Append);
    fprintd_->start(fprintdProgram, {QStringLiteral("--no-timeout")});
    // The wait also ends once the process has died, so a crash does not use up the whole wait. up
    // then still needs the name on the bus and a default device. For example, if fprintd exits at
    // once, qWaitFor returns true but serviceRunning() is false, so up is false.
    const bool up =
        fprintd_->waitForStarted(waitMilliseconds) &&
        QTest::qWaitFor([&] { return serviceRunning() || fprintd_->state() != QProcess::Running; }, waitMilliseconds) &&
        serviceRunning() && !devicePath().isEmpty();
    if (!up)
        failure_ = QStringLiteral("fprintd did not come up with its virtual reader; see ") +
                   folder_.filePath(QStringLiteral("fprintd.log"));
    return up;
}

// Asks fprintd to terminate and kills it after the wait. The result is whether its name has left
// the bus within the wait.
bool FprintdHarness::stopService() {
    if (!fprintd_)
        return true;
    fprintd_->terminate();
    if (!fprintd_->waitForFinished(waitMilliseconds)) {
        fprintd_->kill();
        fprintd_->waitForFinished(waitMilliseconds);
    }
    fprintd_.reset();
    return QTest::qWaitFor([&] { return !serviceRunning(); }, waitMilliseconds);
}

// On a timeout or failure the reply is an ErrorMessage, which every caller tests through type().
QDBusMessage FprintdHarness::call(const QDBusConnection& connection, const QString& path, const QString& interface,
                                  const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(fprintd::service, path, interface, method);
    message.setArguments(arguments);
    return connection.call(message, QDBus::Block, waitMilliseconds);
}

// Empty whenever GetDefaultDevice fails, for example while the service is down; a reply without
// arguments also gives an empty path.
QString FprintdHarness::devicePath() {
    const QDBusMessage reply =
        call(bus_.connection(), fprintd::managerPath, fprintd::managerInterface, QStringLiteral("GetDefaultDevice"));
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {};
    return reply.arguments().value(0).value<QDBusObjectPath>().path();
}

// The reader is claimed with an empty user name, all enrolled fingers are deleted, and the reader
// is released before any enrolment starts. prints must be at least as long as fingers. The loop
// stops at the first finger that fails.
bool FprintdHarness::enrollOnly(const QStringList& fingers, const QStringList& prints) {
    if (!startService())
        return false;
    const QDBusConnection connection = bus_.connection();
    const QString device = devicePath();
    const QString user;
    if (call(connection, device, fprintd::deviceInterface, QStringLiteral("Claim"), {user}).type() ==
        QDBusMessage::ErrorMessage) {
        failure_ = QStringLiteral("the harness cannot claim the reader");
        return false;
    }
    // Fails when nothing is enrolled, which is what it is for.
    call(connection, device, fprintd::deviceInterface, QStringLiteral("DeleteEnrolledFingers2"));
    call(connection, device, fprintd::deviceInterface, QStringLiteral("Release"));
    bool enrolled = true;
    for (qsizetype index = 0; index < fingers.size() && enrolled; ++index) {
        enrolled = startEnrollment(fingers.at(index));
        // One scan per stage; the next only once fprintd has reported the last.
        while (enrolled && !enrollment_.done)
            enrolled = answerEnrollment(QStringLiteral("SCAN ") + prints.at(index));
        // statuses cannot be empty here: done starts false, so at least one answer ran, and each
        // successful answer added a report.
        enrolled = enrolled && enrollment_.statuses.last() == QStringLiteral("enroll-completed");
        // stopEnrollment() is written first so that it also runs after a failure, which
        // unsubscribes and releases the reader.
        enrolled = stopEnrollment() && enrolled;
    }
    if (!enrolled)
        failure_ = QStringLiteral("enrolment through fprintd failed");
    return enrolled;
}

// The watch is cleared and subscribed before EnrollStart, so a report that comes at once is not
// missed. If EnrollStart fails, stopEnrollment() undoes the claim and the subscription.
bool FprintdHarness::startEnrollment(const QString& finger) {
    const QDBusConnection connection = bus_.connection();
    const QString device = devicePath();
    if (call(connection, device, fprintd::deviceInterface, QStringLiteral("Claim"), {QString()}).type() ==
        QDBusMessage::ErrorMessage) {
        failure_ = QStringLiteral("the harness cannot claim the reader");
        return false;
    }
    enrollment_.statuses.clear();
    enrollment_.done = false;
    listen(enrollment_, QStringLiteral("EnrollStatus"), true);
    if (call(connection, device, fprintd::deviceInterface, QStringLiteral("EnrollStart"), {finger}).type() ==
        QDBusMessage::ErrorMessage) {
        failure_ = QStringLiteral("fprintd does not start an enrolment");
        stopEnrollment();
        return false;
    }
    return true;
}

bool FprintdHarness::answerEnrollment(const QString& command) {
    return sendAndAwaitReport(command, enrollment_);
}

// The result of EnrollStop is ignored; only the release decides the return value.
bool FprintdHarness::stopEnrollment() {
    const QDBusConnection connection = bus_.connection();
    const QString device = devicePath();
    call(connection, device, fprintd::deviceInterface, QStringLiteral("EnrollStop"));
    listen(enrollment_, QStringLiteral("EnrollStatus"), false);
    return call(connection, device, fprintd::deviceInterface, QStringLiteral("Release")).type() !=
           QDBusMessage::ErrorMessage;
}

// The slot takes (result, done), the arguments of fprintd's status signals. The device path is
// looked up again on each call, so on and off must pair while the same reader is present.
void FprintdHarness::listen(FprintdStatusWatch& watch, const QString& signal, bool on) {
    QDBusConnection connection = bus_.connection();
    const QString device = devicePath();
    if (on)
        connection.connect(fprintd::service, device, fprintd::deviceInterface, signal, &watch,
                           SLOT(status(QString, bool)));
    else
        connection.disconnect(fprintd::service, device, fprintd::deviceInterface, signal, &watch,
                              SLOT(status(QString, bool)));
}

// The count is taken before sending, so only a report that comes after this command ends the wait.
// The watch must already be subscribed.
bool FprintdHarness::sendAndAwaitReport(const QString& command, const FprintdStatusWatch& watch) {
    const qsizetype reported = watch.statuses.size();
    return send(command) && QTest::qWaitFor([&] { return watch.statuses.size() > reported; }, waitMilliseconds);
}

// Each command first waits for finger-needed, then for its report; the && stops sending after the
// first failure, and the watch is unsubscribed either way.
bool FprintdHarness::answerReads(const QStringList& commands, const std::function<void()>& pump) {
    FprintdStatusWatch reads;
    listen(reads, fprintd::verifyStatus, true);
    bool answered = true;
    for (const QString& command : commands)
        answered = answered && waitUntilFingerNeeded(pump) && sendAndAwaitReport(command, reads);
    listen(reads, fprintd::verifyStatus, false);
    return answered;
}

// Reads fprintd's finger-needed property through the standard Properties interface. It is false
// when there is no reader or the call fails.
bool FprintdHarness::fingerNeeded() {
    const QString device = devicePath();
    if (device.isEmpty())
        return false;
    const QDBusMessage reply = call(bus_.connection(), device, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {fprintd::deviceInterface, QStringLiteral("finger-needed")});
    return reply.type() != QDBusMessage::ErrorMessage &&
           reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

// pump runs before every check, so work the test queued can reach fprintd while this waits.
bool FprintdHarness::waitUntilFingerNeeded(const std::function<void()>& pump) {
    return QTest::qWaitFor(
        [&] {
            if (pump)
                pump();
            return fingerNeeded();
        },
        waitMilliseconds);
}

// Unlike answerReads(), this does not wait for fprintd's report of the scan.
bool FprintdHarness::scanWhenVerifying(const QString& print, const std::function<void()>& pump) {
    return waitUntilFingerNeeded(pump) && send(QStringLiteral("SCAN ") + print);
}

// Each command uses its own new connection to the reader socket, closed straight after writing.
// address is zeroed, so a path shorter than sun_path stays NUL-terminated; a longer one is
// refused. A short write counts as failure; "SCAN a" must write all 6 bytes.
bool FprintdHarness::send(const QString& command) {
    const QByteArray path = QFile::encodeName(folder_.filePath(QStringLiteral("reader.sock")));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const QByteArray bytes = command.toUtf8();
    const bool sent = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                      ::write(socket, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(socket);
    return sent;
}

// The holder is a separate connection, so fprintd sees a different client. It stays open until
// releaseHeldReader() or the destructor.
bool FprintdHarness::holdReader() {
    const QDBusConnection holder = QDBusConnection::connectToBus(bus_.address(), holderName);
    return call(holder, devicePath(), fprintd::deviceInterface, QStringLiteral("Claim"), {QString()}).type() !=
           QDBusMessage::ErrorMessage;
}

// QDBusConnection(holderName) refers to the connection that holdReader() opened.
bool FprintdHarness::releaseHeldReader() {
    const bool released =
        call(QDBusConnection(holderName), devicePath(), fprintd::deviceInterface, QStringLiteral("Release")).type() !=
        QDBusMessage::ErrorMessage;
    QDBusConnection::disconnectFromBus(holderName);
    return released;
}

// The verification is started on the holder's connection, while its reports are watched on the
// harness's own connection. The result is empty if VerifyStart fails or no report comes.
QString FprintdHarness::verifyWithHeldReader(const QString& print) {
    const QDBusConnection holder(holderName);
    const QString device = devicePath();
    if (call(holder, device, fprintd::deviceInterface, fprintd::verifyStart, {QStringLiteral("any")}).type() ==
        QDBusMessage::ErrorMessage)
        return {};
    FprintdStatusWatch reads;
    listen(reads, fprintd::verifyStatus, true);
    const bool reported = waitUntilFingerNeeded() && sendAndAwaitReport(QStringLiteral("SCAN ") + print, reads);
    listen(reads, fprintd::verifyStatus, false);
    call(holder, device, fprintd::deviceInterface, fprintd::verifyStop);
    return reported ? reads.statuses.last() : QString();
}

// A claim succeeds only while no one else holds the reader, and it is released right away.
bool FprintdHarness::readerFree() {
    const QDBusConnection connection = bus_.connection();
    const QString device = devicePath();
    if (call(connection, device, fprintd::deviceInterface, QStringLiteral("Claim"), {QString()}).type() ==
        QDBusMessage::ErrorMessage)
        return false;
    call(connection, device, fprintd::deviceInterface, QStringLiteral("Release"));
    return true;
}

} // namespace hortel::testing
