/*
 * Tests LogindSleepInhibitor against a mock logind on the fixture's system bus. hold asks
 * asynchronously for one sleep delay, and repeated holds keep that single entry. release drops the
 * delay, and an answer that arrives after the release is not kept. A logind that appears or
 * restarts is asked again while a hold is still wanted. inhibitors() lists what the mock currently
 * holds.
 */
#include "session/LogindSleepInhibitor.h"

#include "desktop/session/DesktopBusFixture.h"

namespace hortel::testing {
namespace {

// The single entry the mock lists while one sleep delay is held.
const QStringList sleepDelay{QStringLiteral("sleep/delay")};

class LogindSleepInhibitorTest : public DesktopBusFixture {
protected:
    // Once another inhibitor's answer has come, every earlier request on the same bus has been answered too.
    void afterEarlierAnswers(LogindSleepInhibitor& witness) {
        // Relies on answers on one connection arriving in the order of their requests.
        witness.hold();
        ASSERT_TRUE(eventually([&] { return witness.isHeld(); }));
    }
};

TEST_F(LogindSleepInhibitorTest, HoldsOneDelayForSleepUntilReleased) {
    startLogind();
    LogindSleepInhibitor inhibitor(buses().system);
    // A release before any hold is harmless.
    inhibitor.release();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        inhibitor.hold();
        inhibitor.hold();
        ASSERT_TRUE(eventually([&] { return inhibitor.isHeld(); }));
        inhibitor.hold();
        // Three holds still give a single entry.
        EXPECT_EQ(inhibitors(), sleepDelay);
        inhibitor.release();
        // isHeld turns false at once, while the mock drops the entry later, hence eventually
        // below.
        EXPECT_FALSE(inhibitor.isHeld());
        EXPECT_TRUE(eventually([&] { return inhibitors().isEmpty(); }));
    }
}

TEST_F(LogindSleepInhibitorTest, AnAnswerThatComesAfterTheReleaseHoldsNothing) {
    startLogind();
    LogindSleepInhibitor inhibitor(buses().system);
    inhibitor.hold();
    inhibitor.release();
    LogindSleepInhibitor witness(buses().system);
    afterEarlierAnswers(witness);
    EXPECT_FALSE(inhibitor.isHeld());
    // Only one entry remains, the witness's, so the late answer to the released request was not
    // kept.
    EXPECT_TRUE(eventually([&] { return inhibitors() == sleepDelay; }));
}

TEST_F(LogindSleepInhibitorTest, ALogindThatAppearsOrRestartsIsAskedWhileTheHoldIsWanted) {
    LogindSleepInhibitor wanted(buses().system);
    LogindSleepInhibitor released(buses().system);
    wanted.hold();
    released.hold();
    released.release();
    startLogind();
    ASSERT_TRUE(eventually([&] { return wanted.isHeld(); }));
    EXPECT_FALSE(released.isHeld());
    EXPECT_EQ(inhibitors(), sleepDelay);

    // Stopping the mock drops its inhibitors, so the wanted hold must be asked for again once
    // logind restarts.
    ASSERT_TRUE(system.stopMock(login));
    startLogind();
    EXPECT_TRUE(eventually([&] { return wanted.isHeld() && inhibitors() == sleepDelay; }))
        << inhibitors().join(u',').toStdString();
    EXPECT_FALSE(released.isHeld());
}

TEST_F(LogindSleepInhibitorTest, ABusThatCannotBeReachedHoldsNothing) {
    // A connection by this name is never opened, so hold gets no answer and nothing is held.
    LogindSleepInhibitor inhibitor(QDBusConnection(QStringLiteral("never-connected")));
    inhibitor.hold();
    EXPECT_FALSE(inhibitor.isHeld());
    inhibitor.release();
}

} // namespace
} // namespace hortel::testing
