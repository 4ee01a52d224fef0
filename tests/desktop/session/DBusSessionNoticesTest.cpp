/*
 * Runs DBusSessionNotices against the fixture's private buses, with fake logind and screensaver
 * services, and checks which session event each desktop notice produces. Listener wraps a started
 * notices object together with the events its callback collected. listen() returns only once that
 * object reports settled. heardFrom() sends one notice followed by a wake and returns what came
 * before the wake. Further cases cover stopping, restarting, services that appear late or restart,
 * unreachable buses, and a stop made before settling.
 */
#include "session/DBusSessionNotices.h"

#include "desktop/session/DesktopBusFixture.h"

#include <QSignalSpy>

namespace hortel::testing {
namespace {

using Event = VaultSessionEvent;

class DBusSessionNoticesTest : public DesktopBusFixture {
protected:
    // A listener that records what it hears, started and settled.
    struct Listener {
        // The callback captures this, so a Listener is held through unique_ptr and never moved
        // once started.
        explicit Listener(DesktopSessionBuses buses) : notices(std::move(buses)) {
            notices.start([this](Event event) { heard.push_back(event); });
        }
        DBusSessionNotices notices;
        std::vector<Event> heard;
    };

    std::unique_ptr<Listener> listen() {
        auto listener = std::make_unique<Listener>(buses());
        // Tests send notices only after this returns, so each starts from a settled listener.
        EXPECT_TRUE(eventually([&] { return listener->notices.isSettled(); }));
        return listener;
    }

    // The notice, then a wake that the listener is known to hear, so that anything the notice brings has
    // arrived when the wake has.
    std::vector<Event> heardFrom(Listener& listener, const std::function<bool()>& send) {
        listener.heard.clear();
        // On failure, prints the failure text reported by both private buses.
        EXPECT_TRUE(send()) << system.failure().toStdString() << session.failure().toStdString();
        EXPECT_TRUE(prepareForSleep(false));
        EXPECT_TRUE(eventually([&] { return !listener.heard.empty() && listener.heard.back() == Event::wake; }));
        std::vector<Event> heard = listener.heard;
        // Removes the trailing wake, so the result holds only what the notice produced; for
        // example, {screenLock, wake} becomes {screenLock}.
        heard.pop_back();
        return heard;
    }
};

// One listener hears every case in order, so the cases come in pairs that undo each other: lock
// then unlock, hint set then cleared, inactive then active. Notices about the other session must
// yield nothing.
TEST_F(DBusSessionNoticesTest, EachSourceOfTheDesktopIsHeard) {
    startAll();
    const auto listener = listen();
    // The cases index this list in the fixture's order: 0 freedesktop, 1 GNOME, 2 Xfce.
    const std::vector<ScreenSaver> savers = screenSavers();
    const struct {
        const char* name;
        std::function<bool()> send;
        std::vector<Event> heard;
    } cases[] = {
        {"going to sleep", [&] { return prepareForSleep(true); }, {Event::sleep}},
        {"session locked", [&] { return sessionCall(ownSession, QStringLiteral("Lock")); }, {Event::screenLock}},
        {"session unlocked",
         [&] { return sessionCall(ownSession, QStringLiteral("Unlock")); },
         {Event::systemUnlocked}},
        {"locked hint set",
         [&] { return sessionCall(ownSession, QStringLiteral("SetLockedHint"), {true}); },
         {Event::screenLock}},
        {"locked hint cleared",
         [&] { return sessionCall(ownSession, QStringLiteral("SetLockedHint"), {false}); },
         {Event::systemUnlocked}},
        {"switched to another session",
         [&] { return sessionProperty(ownSession, QStringLiteral("Active"), false); },
         {Event::screenLock}},
        {"switched back",
         [&] { return sessionProperty(ownSession, QStringLiteral("Active"), true); },
         {Event::systemUnlocked}},
        {"another session locked", [&] { return sessionCall(otherSession, QStringLiteral("Lock")); }, {}},
        {"another session's locked hint",
         [&] { return sessionCall(otherSession, QStringLiteral("SetLockedHint"), {true}); },
         {}},
        {"freedesktop screensaver on", [&] { return screenSaverActive(savers[0], true); }, {Event::screenLock}},
        {"freedesktop screensaver off", [&] { return screenSaverActive(savers[0], false); }, {Event::systemUnlocked}},
        {"GNOME screensaver on", [&] { return screenSaverActive(savers[1], true); }, {Event::screenLock}},
        {"GNOME screensaver off", [&] { return screenSaverActive(savers[1], false); }, {Event::systemUnlocked}},
        {"Xfce screensaver on", [&] { return screenSaverActive(savers[2], true); }, {Event::screenLock}},
        {"Xfce screensaver off", [&] { return screenSaverActive(savers[2], false); }, {Event::systemUnlocked}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heardFrom(*listener, c.send), c.heard);
    }
}

TEST_F(DBusSessionNoticesTest, AStoppedListenerHearsNothing) {
    startAll();
    const auto stopped = listen();
    const auto running = listen();
    // A second stop on an already stopped listener must be harmless.
    stopped->notices.stop();
    stopped->notices.stop();
    ASSERT_TRUE(prepareForSleep(true));
    ASSERT_TRUE(sessionCall(ownSession, QStringLiteral("Lock")));
    ASSERT_TRUE(sessionCall(ownSession, QStringLiteral("SetLockedHint"), {true}));
    for (const ScreenSaver& saver : screenSavers())
        ASSERT_TRUE(screenSaverActive(saver, true));
    // Six events are expected: sleep, the lock, the locked hint, and one screenLock from each of
    // the three screensavers. Once the running listener has all six, the stopped one has had every
    // chance to hear them.
    ASSERT_TRUE(eventually([&] { return running->heard.size() == 6; }));
    EXPECT_TRUE(stopped->heard.empty());
}

TEST_F(DBusSessionNoticesTest, ARestartedListenerHearsEachNoticeOnce) {
    startAll();
    const auto listener = listen();
    // Two stop/start rounds on the same object. A restart that kept older subscriptions would
    // deliver a notice more than once, which the single-element expectations below would catch.
    for (int restart = 0; restart < 2; ++restart) {
        listener->notices.stop();
        listener->notices.start([&](Event event) { listener->heard.push_back(event); });
        ASSERT_TRUE(eventually([&] { return listener->notices.isSettled(); }));
    }
    EXPECT_EQ(heardFrom(*listener, [&] { return sessionCall(ownSession, QStringLiteral("Lock")); }),
              std::vector<Event>{Event::screenLock});
    EXPECT_EQ(heardFrom(*listener, [&] { return screenSaverActive(screenSavers()[0], true); }),
              std::vector<Event>{Event::screenLock});
}

// No service runs when the listener starts, yet it settles. Only logind and the second saver are
// started afterwards, and both must be picked up: sleep, then the saver's lock, two events in all.
TEST_F(DBusSessionNoticesTest, AbsentServicesDoNotFailTheStartAndAreHeardOnceTheyAppear) {
    const auto listener = listen();
    EXPECT_TRUE(listener->heard.empty());
    startLogind();
    const ScreenSaver gnome = screenSavers()[1];
    startScreenSaver(gnome);
    ASSERT_TRUE(prepareForSleep(true));
    ASSERT_TRUE(screenSaverActive(gnome, true));
    ASSERT_TRUE(eventually([&] { return listener->heard.size() == 2; }));
    EXPECT_EQ(listener->heard, (std::vector<Event>{Event::sleep, Event::screenLock}));
}

TEST_F(DBusSessionNoticesTest, ALogindThatAppearsOrRestartsLaterIsHeardForSessionLocks) {
    const auto listener = listen();
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "logind restarts" : "logind appears");
        // Counts settledChanged signals, so a settled state left over from before this round
        // cannot pass the wait on its own.
        QSignalSpy lookedUp(&listener->notices, &DBusSessionNotices::settledChanged);
        if (restart) {
            // Stopping the mock removes logind from the bus; the following startLogind registers
            // it and both sessions again.
            ASSERT_TRUE(system.stopMock(login));
        }
        startLogind();
        ASSERT_TRUE(eventually([&] { return !lookedUp.isEmpty() && listener->notices.isSettled(); }));
        EXPECT_EQ(heardFrom(*listener, [&] { return sessionCall(ownSession, QStringLiteral("Lock")); }),
                  std::vector<Event>{Event::screenLock});
        EXPECT_EQ(
            heardFrom(*listener, [&] { return sessionCall(ownSession, QStringLiteral("SetLockedHint"), {true}); }),
            std::vector<Event>{Event::screenLock});
    }
}

TEST_F(DBusSessionNoticesTest, ABusThatCannotBeReachedIsNotHeard) {
    // Neither named connection was ever opened. start must still report settled at once, and
    // nothing is heard.
    DBusSessionNotices notices(DesktopSessionBuses{QDBusConnection(QStringLiteral("never-connected")),
                                                   QDBusConnection(QStringLiteral("none"))});
    std::vector<Event> heard;
    notices.start([&](Event event) { heard.push_back(event); });
    EXPECT_TRUE(notices.isSettled());
    notices.stop();
    EXPECT_TRUE(heard.empty());
}

// start followed directly by stop, before the session could be looked up.
TEST_F(DBusSessionNoticesTest, StoppingBeforeTheSessionIsFoundListensToNothing) {
    startAll();
    DBusSessionNotices notices(buses());
    std::vector<Event> heard;
    notices.start([&](Event event) { heard.push_back(event); });
    notices.stop();
    // A second listener that does hear the lock shows the notice went out. By then the stopped
    // object has neither heard it nor settled.
    const auto running = listen();
    ASSERT_TRUE(sessionCall(ownSession, QStringLiteral("Lock")));
    ASSERT_TRUE(eventually([&] { return running->heard.size() == 1; }));
    EXPECT_FALSE(notices.isSettled());
    EXPECT_TRUE(heard.empty());
}

} // namespace
} // namespace hortel::testing
