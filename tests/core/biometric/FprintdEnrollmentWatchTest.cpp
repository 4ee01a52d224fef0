/*
 * Tests FprintdEnrollmentWatch against a real fprintd. Once following, the watch must empty the
 * biometric item store after any event that may have changed the enrolled prints, and must leave
 * the store alone after events that cannot have. Each case re-enrols the owner's finger, stores
 * one item under the enrolment generation that follow() returned, fires the event, then checks the
 * item count. It also checks that the store refuses an item under an older generation. A separate
 * test destroys the whole bus and expects every item dropped, following stopped, and a new
 * follow() to fail with hardwareUnavailable.
 */
#include "BiometricTestSupport.h"
#include "FprintdTestSupport.h"

#include "biometric/Fprintd.h"
#include "biometric/FprintdEnrollmentWatch.h"
#include "biometric/VaultBiometricError.h"

#include <QDBusConnectionInterface>

#include <functional>
#include <vector>

namespace hortel::testing {
namespace {

using Error = VaultBiometricError;

// The watch over the real fprintd, with an item held in its item store.
class FprintdEnrollmentWatchTest : public FprintdFixture {
protected:
    // The base fixture may skip when fprintd is missing, leaving fprintd null, or it may fail an
    // assertion. Returning early keeps the watch from being built in either case.
    void SetUp() override {
        FprintdFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        watch = std::make_shared<FprintdEnrollmentWatch>(fprintd->bus(), items);
    }

    // Follows, and adds an item as a prompt that listed the fingers then would.
    void holdItem() {
        // follow() yields the generation the store now expects. The item's context carries that
        // generation so that the add succeeds.
        const auto following = finish(watch->follow());
        ASSERT_TRUE(following->value);
        ASSERT_EQ(items->add(query, "value", "generic", *evaluatedContext({ownFinger}, *following->value)),
                  VaultBiometricItemMemory::success);
        ASSERT_EQ(items->count(), 1u);
    }

    // Lets what the bus has already passed on to the watch arrive: a round trip of the sender, then one of the
    // watch's own connection, then the events they queued.
    void settleWatch(const QDBusConnection& sender) {
        sender.interface()->isServiceRegistered(fprintd::service);
        QDBusConnection(*watch->connectionName()).interface()->isServiceRegistered(fprintd::service);
        // The round trips only guarantee that the signals have reached the watch's connection.
        // processEvents is what runs the watch's handlers on them.
        QCoreApplication::processEvents();
    }

    // A signal that says an enrolment ended, from a connection that is not fprintd; to the watch alone or to all.
    void forgeEnrollmentEnd(bool toTheWatch) {
        // The inner scope destroys the forger's QDBusConnection object before disconnectFromBus
        // closes the named connection, so the next case can reuse the name.
        const QString name = QStringLiteral("forger");
        {
            QDBusConnection forger = QDBusConnection::connectToBus(fprintd->busAddress(), name);
            const QString path = fprintd->readerPath();
            // The targeted form reaches only the watch's unique name; the broadcast form reaches
            // every listener. Both carry "enroll-completed" with done true, like a real end, so
            // only the sender differs from a genuine signal.
            QDBusMessage end =
                toTheWatch ? QDBusMessage::createTargetedSignal(QDBusConnection(*watch->connectionName()).baseService(),
                                                                path, fprintd::deviceInterface, fprintd::enrollStatus)
                           : QDBusMessage::createSignal(path, fprintd::deviceInterface, fprintd::enrollStatus);
            end << QStringLiteral("enroll-completed") << true;
            EXPECT_TRUE(forger.send(end));
            settleWatch(forger);
        }
        QDBusConnection::disconnectFromBus(name);
    }

    // Shared with the watch, so the test sees every item the watch drops.
    std::shared_ptr<VaultBiometricItemMemory> items = std::make_shared<VaultBiometricItemMemory>();
    std::shared_ptr<FprintdEnrollmentWatch> watch;
    // One fixed query for every case. Each case removes it at the end, so the next case starts
    // with an empty store.
    const VaultBiometricItemQuery query{QStringLiteral("service"), QStringLiteral("account"), std::nullopt};
};

TEST_F(FprintdEnrollmentWatchTest, EveryEventAfterWhichThePrintsMayDifferDropsTheItems) {
    using Test = std::remove_reference_t<decltype(*this)>;
    struct Case {
        const char* name;
        std::function<void(Test&)> event;
        bool dropped;
    };
    // Re-enrolling with the same print still drops the items, as that case expects. A restart
    // while idle and forged ends must not drop them.
    const std::vector<Case> cases = {
        {"the finger enrolled again with another print",
         [](Test& t) { ASSERT_TRUE(t.fprintd->enrollOnly({ownFinger}, {otherPrint})); }, true},
        {"the finger enrolled again with the same print",
         [](Test& t) { ASSERT_TRUE(t.fprintd->enrollOnly({ownFinger}, {ownPrint})); }, true},
        {"an enrolment that failed",
         [](Test& t) {
             ASSERT_TRUE(t.fprintd->startEnrollment(QStringLiteral("left-thumb")));
             // "ERROR 0" ends the enrolment (done) with a last status other than
             // "enroll-completed". A failed enrolment still counts as a possible change.
             ASSERT_TRUE(t.fprintd->answerEnrollment(QStringLiteral("ERROR 0")));
             EXPECT_TRUE(t.fprintd->enrollment().done);
             EXPECT_NE(t.fprintd->enrollment().statuses.last(), QStringLiteral("enroll-completed"));
             t.fprintd->stopEnrollment();
         },
         true},
        {"fprintd gone during an enrolment",
         [](Test& t) {
             ASSERT_TRUE(t.fprintd->startEnrollment(QStringLiteral("left-thumb")));
             // One scan leaves the enrolment unfinished, so the service stops in the middle of it.
             ASSERT_TRUE(t.fprintd->answerEnrollment(QStringLiteral("SCAN ") + otherPrint));
             EXPECT_FALSE(t.fprintd->enrollment().done);
             ASSERT_TRUE(t.fprintd->stopService());
             ASSERT_TRUE(t.fprintd->startService());
             t.fprintd->stopEnrollment();
         },
         true},
        {"fprintd gone and back while idle",
         [](Test& t) {
             ASSERT_TRUE(t.fprintd->stopService());
             ASSERT_TRUE(t.fprintd->startService());
             // Settling lets any signals caused by the restart reach the watch before the count is
             // checked at once, so a late drop is not missed.
             t.settleWatch(QDBusConnection(*t.watch->connectionName()));
         },
         false},
        {"an enrolment end forged by another connection, broadcast", [](Test& t) { t.forgeEnrollmentEnd(false); },
         false},
        {"an enrolment end forged by another connection, sent to the watch",
         [](Test& t) { t.forgeEnrollmentEnd(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the owner's single finger and print after the previous case's event. This
        // enrolment also moves the store to a new generation before holdItem follows.
        ASSERT_TRUE(fprintd->enrollOnly({ownFinger}, {ownPrint}));
        // The end of that enrolment reaches a following watch before the item is held, not after.
        if (watch->connectionName())
            settleWatch(QDBusConnection(*watch->connectionName()));
        holdItem();
        c.event(*this);
        // A drop arrives asynchronously, so the test waits up to 10 s for it. A case that keeps
        // the item is checked at once, because its event was already settled.
        if (c.dropped)
            EXPECT_TRUE(QTest::qWaitFor([&] { return items->count() == 0; }, 10000));
        else
            EXPECT_EQ(items->count(), 1u);
        // Unlike losing the whole bus, none of these events stops the watch from following.
        EXPECT_TRUE(watch->isFollowing());
        // Nothing is added any more under the fingers as listed before.
        const std::uint64_t before = items->enrollmentGeneration();
        // A context one generation behind the store's current one is refused with
        // authenticationFailed.
        EXPECT_EQ(items->add(query, "value", "generic", *evaluatedContext({ownFinger}, before - 1)),
                  VaultBiometricItemMemory::authenticationFailed);
        items->remove(query, std::nullopt);
    }
}

// Uses its own PrivateBus instead of the fixture, because the test destroys the bus itself.
TEST(FprintdEnrollmentWatchLossTest, ALostBusDropsEveryItem) {
    auto bus = std::make_unique<PrivateBus>();
    ASSERT_TRUE(bus->failure().isEmpty()) << bus->failure().toStdString();
    const auto items = std::make_shared<VaultBiometricItemMemory>();
    const auto watch = std::make_shared<FprintdEnrollmentWatch>(FingerprintBus::at(bus->address()), items);
    const auto following = observe(watch->follow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return following->done; }, 10000));
    ASSERT_TRUE(following->value);
    const VaultBiometricItemQuery query{QStringLiteral("service"), QStringLiteral("account"), std::nullopt};
    ASSERT_EQ(items->add(query, "value", "generic",
                         *evaluatedContext({QStringLiteral("right-index-finger")}, *following->value)),
              VaultBiometricItemMemory::success);

    // Destroying the bus cuts the watch's connection. This must drop every item and end following.
    bus.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return items->count() == 0; }, 10000));
    EXPECT_FALSE(watch->isFollowing());
    // Following again without a bus fails with hardwareUnavailable.
    const auto again = observe(watch->follow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->done; }, 10000));
    EXPECT_EQ(errorOf<Error>(*again), Error::hardwareUnavailable());
}

} // namespace
} // namespace hortel::testing
