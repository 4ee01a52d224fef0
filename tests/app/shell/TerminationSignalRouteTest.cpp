#include "shell/TerminationSignalRoute.h"

#include "app/sheets/SheetTestSupport.h"
#include "session/DesktopSessionMonitor.h"
#include "shell/DiduvOvavProgram.h"
#include "shell/DiduvOvavRoot.h"
#include "support/X11TestRun.h"
#include "window/VaultView.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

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

// Ended by signal, the running program quits as through its menu: its session finishes before it ends, so the
// store is locked, the memory vault wiped and the password the user copied has left the desktop's clipboard.
TEST(TerminationSignalRouteTest, TheTerminatedProgramLocksAndTakesItsCopyOffTheClipboard) {
    // A process of its own, which the signal may end, on X11, whose clipboard is the desktop's.
    if (!testing::isX11TestRun()) {
        const QString failure = testing::runCurrentTestOnX11();
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return;
    }
    const VaultProductConfiguration demo = VaultProductConfiguration::isolatedDemo();
    QTemporaryDir folder;
    QFile manifest(folder.filePath(VaultProductConfiguration::manifestResourceName()));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(QJsonDocument(demo.toJson()).toJson());
    manifest.close();
    DiduvOvavSession::Options options;
    // Never the machine's buses.
    options.factories.sessionMonitor = DesktopSessionMonitor::factory([] {
        const QDBusConnection none(QStringLiteral("never-connected"));
        return DesktopSessionBuses{none, none};
    });
    DiduvOvavProgram program(VaultFolderBundle(folder.path(), demo.bundleIdentifier()), std::move(options));
    auto* root = program.window().findChild<DiduvOvavRoot*>();
    ASSERT_TRUE(root);
    VaultStore& store = root->session().store();
    // Seeded: the sample folder and its three entries.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return program.window().findChild<VaultView*>() && store.vault().entries.size() == 3; }, 60000));

    // The user copies a password from its entry's sheet.
    auto* view = program.window().findChild<VaultView*>();
    const auto login = std::find_if(store.vault().entries.cbegin(), store.vault().entries.cend(),
                                    [](const VaultEntry& e) { return e.kind == EntryKind::login; });
    ASSERT_NE(login, store.vault().entries.cend());
    const VaultEntry entry = *login;
    ASSERT_FALSE(entry.password.isEmpty());
    view->openEntry(entry);
    QDialog* sheet = view->sheets().sheet(WindowSheet::entryDetail);
    ASSERT_TRUE(sheet);
    QPushButton* copy = testing::buttonNamed(sheet, QStringLiteral("Passwort kopieren"));
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    ASSERT_EQ(QGuiApplication::clipboard()->text(), entry.password);

    // Heard once the program's own loop runs; a quit that never comes ends it after twenty seconds.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(store.state(), VaultStore::State::locked);
    EXPECT_EQ(root->session().memoryCipherSlots(), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

} // namespace
} // namespace hortel
