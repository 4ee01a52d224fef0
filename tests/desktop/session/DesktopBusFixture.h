/*
 * Gives session tests a private system bus and a private session bus, with helpers that start fake
 * logind and screensaver services on them, drive their signals, calls and properties, and read the
 * inhibitors logind holds. Tests call the start helpers first and pass buses() to the code under
 * test. They then send notices and wait with eventually() for the outcome, because delivery
 * crosses processes.
 */
#pragma once

#include "session/DesktopSessionBuses.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace hortel::testing {

// A private "system" bus with a fake logind on which this program's session ("auto") and another session
// exist, and a private session bus with fake freedesktop, GNOME and Xfce screensavers.
class DesktopBusFixture : public ::testing::Test {
protected:
    static inline const QString login = QStringLiteral("org.freedesktop.login1");
    static inline const QString loginPath = QStringLiteral("/org/freedesktop/login1");
    // Ends in the id startLogind adds first; the other session's path ends in the second id.
    static inline const QString ownSession = QStringLiteral("/org/freedesktop/login1/session/auto");
    static inline const QString otherSession = QStringLiteral("/org/freedesktop/login1/session/c2");
    static inline const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    // The mock's own interface, through which sessions are added and properties changed.
    static inline const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

    struct ScreenSaver {
        QString service;
        QString path;
    };
    // Tests index this list by position: 0 freedesktop, 1 GNOME, 2 Xfce.
    static std::vector<ScreenSaver> screenSavers() {
        return {{QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver")},
                {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver")},
                {QStringLiteral("org.xfce.ScreenSaver"), QStringLiteral("/org/xfce/ScreenSaver")}};
    }

    // The buses are built with the fixture, before SetUp, so a failure reported by either one
    // stops the test here.
    void SetUp() override {
        ASSERT_TRUE(system.failure().isEmpty()) << system.failure().toStdString();
        ASSERT_TRUE(session.failure().isEmpty()) << session.failure().toStdString();
    }

    void startLogind() {
        ASSERT_TRUE(system.startMock(
            {QStringLiteral("--system"), QStringLiteral("--template"), QStringLiteral("logind")}, login))
            << system.failure().toStdString();
        // Adds both sessions with identical seat, user and flag arguments; only the ids differ.
        for (const QString& id : {QStringLiteral("auto"), QStringLiteral("c2")})
            ASSERT_TRUE(system.call(
                login, loginPath, mockInterface, QStringLiteral("AddSession"),
                {id, QStringLiteral("seat0"), QVariant::fromValue(uint(1000)), QStringLiteral("user"), true}))
                << system.failure().toStdString();
    }

    void startScreenSaver(const ScreenSaver& saver) {
        // Starts a mock that owns the saver's service name, at its path, with an interface named
        // like the service.
        ASSERT_TRUE(
            session.startMock({QStringLiteral("--session"), saver.service, saver.path, saver.service}, saver.service))
            << session.failure().toStdString();
    }

    void startAll() {
        startLogind();
        for (const ScreenSaver& saver : screenSavers())
            startScreenSaver(saver);
    }

    DesktopSessionBuses buses() const { return DesktopSessionBuses{system.connection(), session.connection()}; }

    // PrepareForSleep carries one boolean with signature b: true before sleep, false on waking.
    bool prepareForSleep(bool starting) {
        return system.emitSignal(login, loginPath, QStringLiteral("org.freedesktop.login1.Manager"),
                                 QStringLiteral("PrepareForSleep"), QStringLiteral("b"), {starting});
    }
    bool sessionCall(const QString& path, const QString& method, const QVariantList& arguments = {}) {
        return system.call(login, path, sessionInterface, method, arguments);
    }
    // Sets one session property through the mock's UpdateProperties instead of a session method.
    bool sessionProperty(const QString& path, const QString& name, bool value) {
        return system.call(login, path, mockInterface, QStringLiteral("UpdateProperties"),
                           {sessionInterface, QVariantMap{{name, value}}});
    }
    // ActiveChanged goes out on the saver's own interface with one boolean.
    bool screenSaverActive(const ScreenSaver& saver, bool active) {
        return session.emitSignal(saver.service, saver.path, saver.service, QStringLiteral("ActiveChanged"),
                                  QStringLiteral("b"), {active});
    }

    // The inhibitors the fake logind holds, each as "what/mode".
    QStringList inhibitors() {
        const QDBusMessage reply = system.connection().call(QDBusMessage::createMethodCall(
            login, loginPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
        QStringList held;
        // A failed or empty reply becomes a one-item list naming the error, so comparisons fail
        // and show why.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {QStringLiteral("no answer: ") + reply.errorMessage()};
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint user = 0, process = 0;
            list.beginStructure();
            // All six fields of each entry are read so the stream advances, but only what and mode
            // are kept.
            list >> what >> who >> why >> mode >> user >> process;
            list.endStructure();
            held.append(what + QLatin1Char('/') + mode);
        }
        list.endArray();
        return held;
    }

    // Waits, boundedly, for another process's message to arrive.
    static bool eventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

    // Each test gets its own pair of private buses as fixture members.
    PrivateBus system;
    PrivateBus session;
};

} // namespace hortel::testing
