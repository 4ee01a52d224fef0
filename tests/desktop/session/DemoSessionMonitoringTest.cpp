/*
 * Runs the whole demo session with the desktop session monitor over the fixture's private buses.
 * It checks that desktop notices lock the vault, that sleep is held through logind until the vault
 * is locked and no window shows it, that idle and background time-outs lock on a manual beat, that
 * a copied password leaves the clipboard, and that a stopped monitor reacts to nothing.
 * unlockedDemo() puts the test's clock, scheduler, inline executor, manual ticker and a witnessing
 * sleep inhibitor into the session's monitor factory, then seeds the session and starts
 * monitoring. runToEnd() drives a task by hand, and each case builds and finishes its own session.
 */
#include "shell/DiduvOvavSession.h"

#include "app/sheets/SheetTestSupport.h"
#include "desktop/session/DesktopBusFixture.h"
#include "desktop/session/FakeSessionSources.h"
#include "session/DBusSessionNotices.h"
#include "session/DesktopSessionMonitor.h"
#include "session/LogindSleepInhibitor.h"
#include "shell/ContentView.h"
#include "shell/DiduvOvavRoot.h"
#include "support/InlineBackgroundExecutor.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/SessionLockReasons.h"
#include "support/TaskOutcome.h"
#include "window/VaultView.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace hortel::testing {
namespace {

using State = VaultStore::State;

// logind's hold on sleep, through which the test looks around at the moment the held descriptor is let go.
class WitnessedSleepInhibitor final : public SleepInhibitor {
public:
    // Wraps a LogindSleepInhibitor on the given system bus and adds a hook that runs on release.
    WitnessedSleepInhibitor(QDBusConnection systemBus, std::function<void()> atRelease)
        : logind_(std::move(systemBus)), atRelease_(std::move(atRelease)) {}

    void hold() override { logind_.hold(); }
    // The hook runs only when a hold exists, and before logind_ lets it go, so it records the
    // state while sleep is still held off. A release with nothing held calls nothing.
    void release() override {
        if (logind_.isHeld())
            atRelease_();
        logind_.release();
    }
    bool isHeld() const { return logind_.isHeld(); }

private:
    LogindSleepInhibitor logind_;
    std::function<void()> atRelease_;
};

// Every widget of the application whose text holds the value, visible or not.
QStringList widgetsHolding(const QString& value) {
    // Only line edits, labels and the two text-edit kinds are read; any other widget keeps empty
    // text.
    QStringList holders;
    for (QWidget* widget : QApplication::allWidgets()) {
        QString text;
        if (const auto* field = qobject_cast<QLineEdit*>(widget))
            text = field->text();
        else if (const auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (const auto* edit = qobject_cast<QTextEdit*>(widget))
            text = edit->toPlainText();
        else if (const auto* plain = qobject_cast<QPlainTextEdit*>(widget))
            text = plain->toPlainText();
        // Class names are collected so that a failed expectation shows which kind of widget still
        // holds the value.
        if (text.contains(value))
            holders << QString::fromLatin1(widget->metaObject()->className());
    }
    return holders;
}

qsizetype vaultWindowCount() {
    qsizetype count = 0;
    for (QWidget* widget : QApplication::allWidgets())
        count += qobject_cast<VaultView*>(widget) != nullptr;
    return count;
}

// The running demo with the desktop's clipboard and session monitor, its buses private and its one-second
// beat in the test's hand; the time-outs run on the test's clock.
class DemoSessionMonitoringTest : public DesktopBusFixture {
protected:
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    std::unique_ptr<DiduvOvavSession> unlockedDemo() {
        DiduvOvavSession::Options options;
        // The clock is a fixture member, so the shared_ptr gets a deleter that does nothing and
        // the session never frees it.
        options.clock = std::shared_ptr<VaultClock>(&clock, [](VaultClock*) {});
        options.scheduler = scheduler;
        options.backgroundExecutor = std::make_shared<InlineBackgroundExecutor>();
        // The factory runs when the session builds its monitor. It keeps handles into the sources
        // so the test can later reach the notices and the sleep hold.
        options.factories.sessionMonitor = [this](VaultStore& store) -> std::unique_ptr<VaultSessionMonitoring> {
            DesktopSessionSources sources = DesktopSessionSources::desktop(buses());
            // Picks the notices out of the desktop's event sources; the QPointer turns null once
            // that object is destroyed.
            for (const std::unique_ptr<SessionEventSource>& source : sources.events)
                if (auto* found = dynamic_cast<DBusSessionNotices*>(source.get()))
                    notices = found;
            // Replaces the desktop's beat with one the test fires through the shared ticker.
            sources.ticker = std::make_unique<ManualTicker>(ticker);
            // The hook reads atSleepRelease when a release happens, so a test can set it after the
            // session is built.
            auto inhibitor = std::make_shared<WitnessedSleepInhibitor>(buses().system, [this] {
                if (atSleepRelease)
                    atSleepRelease();
            });
            // Only a weak reference is kept here; the sources hold the shared ownership.
            sleepHold = inhibitor;
            sources.sleepInhibitor = inhibitor;
            return std::make_unique<DesktopSessionMonitor>(store, std::move(sources));
        };
        auto session =
            std::make_unique<DiduvOvavSession>(VaultProductConfiguration::isolatedDemo(), std::move(options));
        // Seeding must end with an unlocked vault before monitoring starts.
        runToEnd(session->seed());
        EXPECT_EQ(session->store().state(), State::unlocked);
        session->startMonitoring();
        EXPECT_TRUE(notices);
        // No case sends a notice before the notices object has settled.
        EXPECT_TRUE(eventually([&] { return notices && notices->isSettled(); }));
        return session;
    }

    void runToEnd(QCoro::Task<> task) {
        const auto outcome = observe(std::move(task));
        // Runs at most 100 rounds, each doing posted scheduler work and then pending Qt events,
        // until the task reports done. A task still pending after that fails the check below.
        for (int round = 0; round < 100 && !outcome->done; ++round) {
            scheduler->runPosted();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(outcome->done);
    }

    ManualClock clock;
    // Built on the same manual clock, so scheduled work runs only when the test advances it.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(clock);
    std::shared_ptr<ManualTicker::Shared> ticker = std::make_shared<ManualTicker::Shared>();
    QPointer<DBusSessionNotices> notices;
    std::weak_ptr<WitnessedSleepInhibitor> sleepHold;
    // Called when logind's descriptor is let go.
    std::function<void()> atSleepRelease;
};

// Every notice must lock the vault with the system reason. Each case uses a fresh demo because the
// vault stays locked afterwards.
TEST_F(DemoSessionMonitoringTest, TheDesktopsNoticesLockTheVault) {
    startAll();
    const std::vector<ScreenSaver> savers = screenSavers();
    const struct {
        const char* name;
        std::function<bool()> send;
    } cases[] = {
        {"going to sleep", [&] { return prepareForSleep(true); }},
        {"session locked", [&] { return sessionCall(ownSession, QStringLiteral("Lock")); }},
        {"freedesktop screensaver", [&] { return screenSaverActive(savers[0], true); }},
        {"GNOME screensaver", [&] { return screenSaverActive(savers[1], true); }},
        {"Xfce screensaver", [&] { return screenSaverActive(savers[2], true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = unlockedDemo();
        ASSERT_TRUE(c.send());
        EXPECT_TRUE(eventually([&] { return session->store().state() == State::locked; }));
        EXPECT_EQ(session->store().lockMessage(), systemReason);
        session->finish();
    }
}

TEST_F(DemoSessionMonitoringTest, SleepWaitsForTheLockOfAnOpenVault) {
    startLogind();
    const QStringList sleepDelay{QStringLiteral("sleep/delay")};
    const auto session = unlockedDemo();
    // While the vault is open, the monitor holds logind's sleep delay, listed as the single
    // inhibitor "sleep/delay".
    ASSERT_TRUE(eventually([&] { return inhibitors() == sleepDelay; })) << inhibitors().join(u',').toStdString();

    // Sleep locks the vault, and after that the delay is let go.
    ASSERT_TRUE(prepareForSleep(true));
    ASSERT_TRUE(eventually([&] { return session->store().state() == State::locked; }));
    EXPECT_TRUE(eventually([&] { return inhibitors().isEmpty(); }));

    // After waking and resuming, the vault is unlocked again and a new delay is taken.
    ASSERT_TRUE(prepareForSleep(false));
    runToEnd(session->resume());
    ASSERT_EQ(session->store().state(), State::unlocked);
    EXPECT_TRUE(eventually([&] { return inhibitors() == sleepDelay; }));

    // Finishing the session lets the delay go.
    session->finish();
    EXPECT_TRUE(eventually([&] { return inhibitors().isEmpty(); }));
}

// The lock on sleep replaces the vault window only once it has returned; the machine may sleep only after that.
TEST_F(DemoSessionMonitoringTest, SleepWaitsUntilNoWindowShowsTheVault) {
    startLogind();
    using Window = std::function<std::unique_ptr<QWidget>(std::unique_ptr<DiduvOvavSession>&)>;
    const struct {
        const char* name;
        Window window;
    } cases[] = {
        {"the demo's window, which drops its content on a lock",
         [](std::unique_ptr<DiduvOvavSession>& session) {
             // DiduvOvavRoot takes the session, leaving the test's pointer empty. The store
             // reference is taken before this, and the case finishes the session only if the
             // pointer still holds it.
             return std::make_unique<DiduvOvavRoot>(std::move(session));
         }},
        {"the content view, which replaces its screen",
         [](std::unique_ptr<DiduvOvavSession>& session) {
             return std::make_unique<ContentView>(session->store(), session->product(), nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DiduvOvavSession> session = unlockedDemo();
        VaultStore& store = session->store();
        std::unique_ptr<QWidget> window = c.window(session);
        window->resize(1000, 700);
        window->show();
        // Waits for exactly one vault view and a held sleep delay, so the release seen later is
        // the one this sleep causes.
        ASSERT_TRUE(eventually([&] { return vaultWindowCount() == 1 && sleepHold.lock()->isHeld(); }));

        // A password revealed in the entry's sheet.
        auto* view = window->findChild<VaultView*>();
        ASSERT_TRUE(view);
        const VaultEntry entry = store.vault().entries.first();
        ASSERT_FALSE(entry.password.isEmpty());
        view->openEntry(entry);
        QDialog* sheet = view->sheets().sheet(WindowSheet::entryDetail);
        ASSERT_TRUE(sheet);
        QPushButton* reveal = buttonNamed(sheet, QStringLiteral("Anzeigen"));
        ASSERT_TRUE(reveal);
        // Clicking the sheet's reveal button puts the password into some widget's text, which the
        // next assertion confirms.
        QTest::mouseClick(reveal, Qt::LeftButton);
        ASSERT_FALSE(widgetsHolding(entry.password).isEmpty());

        struct AtRelease {
            State state;
            qsizetype vaultWindows;
            QStringList secretHolders;
        };
        std::vector<AtRelease> releases;
        // Records, at the instant logind's descriptor is let go, the vault state, the vault views
        // still alive and the widgets still holding the password.
        atSleepRelease = [&] {
            releases.push_back({store.state(), vaultWindowCount(), widgetsHolding(entry.password)});
        };
        ASSERT_TRUE(prepareForSleep(true));
        ASSERT_TRUE(eventually([&] { return !releases.empty(); }));
        EXPECT_TRUE(eventually([&] { return inhibitors().isEmpty(); }));
        atSleepRelease = nullptr;
        // Exactly one release is expected, taken with the vault locked, no vault view left and no
        // widget holding the password.
        ASSERT_EQ(releases.size(), 1);
        EXPECT_EQ(releases[0].state, State::locked);
        EXPECT_EQ(releases[0].vaultWindows, 0);
        EXPECT_EQ(releases[0].secretHolders.join(u',').toStdString(), "");

        // The window goes first; in the first case it owns the session, which goes with it.
        window.reset();
        if (session)
            session->finish();
    }
}

// Idle locks at 900 seconds (15 minutes) and background at 300 (5 minutes). At 899 and 299 the
// lock message must stay empty; an advance of 300 after Inactive must give the background reason
// on the next tick.
TEST_F(DemoSessionMonitoringTest, TheTimeoutsLockOnTheBeat) {
    const struct {
        const char* name;
        bool leaveTheForeground;
        double seconds;
        std::optional<QString> reason;
    } cases[] = {
        {"idle just short of 15 minutes", false, 899, std::nullopt},
        {"idle for 15 minutes", false, 900, idleReason},
        {"in the background just short of 5 minutes", true, 299, std::nullopt},
        {"in the background for 5 minutes", true, 300, backgroundReason},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Announcing active both before and after building gives the state source an active
        // baseline, whatever earlier cases left behind.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        const auto session = unlockedDemo();
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        if (c.leaveTheForeground)
            emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        // The clock moves first; the single tick that follows lets the monitor see the elapsed
        // time.
        clock.advance(c.seconds);
        ticker->tick();
        EXPECT_EQ(session->store().lockMessage(), c.reason);
        // Returns to active so the next case starts in the foreground.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        session->finish();
    }
}

TEST_F(DemoSessionMonitoringTest, ACopiedPasswordLeavesTheClipboardAfterThirtySecondsUnlessReplaced) {
    const struct {
        const char* name;
        std::optional<QString> foreignCopy;
    } cases[] = {
        {"nothing else copied", std::nullopt},
        {"something else copied", QStringLiteral("Einkaufsliste")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = unlockedDemo();
        const QString password = session->store().vault().entries.first().password;
        // Copying puts the password on the desktop clipboard at once.
        session->store().copyToClipboard(password);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), password);
        if (c.foreignCopy)
            QGuiApplication::clipboard()->setText(*c.foreignCopy);
        // After 30 seconds of scheduled time the password is gone: the clipboard is either empty
        // or still holds the other text that replaced it.
        scheduler->advance(30);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.foreignCopy.value_or(QString()));
        session->finish();
    }
}

TEST_F(DemoSessionMonitoringTest, AStoppedMonitorHearsNothing) {
    startAll();
    const auto session = unlockedDemo();
    // Stopping destroys the notices object, empties the ticker's tick and locks the vault with the
    // monitoring-ended reason.
    session->store().stopSessionMonitoring();
    EXPECT_FALSE(notices);
    EXPECT_FALSE(ticker->tick);
    ASSERT_EQ(session->store().lockMessage(), monitoringEndedReason);

    // A separate listener proves the three notices really went out. Once it has heard all three,
    // the vault's message must still be the one set by stopping.
    DBusSessionNotices witness(buses());
    int heard = 0;
    witness.start([&](VaultSessionEvent) { ++heard; });
    ASSERT_TRUE(eventually([&] { return witness.isSettled(); }));
    ASSERT_TRUE(prepareForSleep(true));
    ASSERT_TRUE(sessionCall(ownSession, QStringLiteral("Lock")));
    ASSERT_TRUE(screenSaverActive(screenSavers()[1], true));
    ASSERT_TRUE(eventually([&] { return heard == 3; }));
    EXPECT_EQ(session->store().lockMessage(), monitoringEndedReason);
    session->finish();
}

} // namespace
} // namespace hortel::testing
