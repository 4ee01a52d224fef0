/*
 * Exercises the life of a store's session: the idle and background timeouts, and locks on system
 * sleep, screen lock and the end of monitoring. It also checks everything a lock clears. The
 * fixture opens a session directly through the test access class on a store wired to scripted
 * biometrics, and a fake clock is advanced past the limits. The last tests drive
 * VaultAutomaticBiometricGate alone; each of its foreground periods allows one automatic claim,
 * and a system lock holds it until the system unlock.
 */
#include "core/store/StoreTestSupport.h"

#include "support/BiometricDoubles.h"
#include "support/SessionLockReasons.h"
#include "support/StoreDoubles.h"
#include "support/TaskOutcome.h"

#include <QSignalSpy>

namespace hortel::testing {
namespace {

using State = VaultStore::State;
using Event = VaultSessionEvent;

class VaultStoreSessionTest : public StoreFixture {
protected:
    std::unique_ptr<VaultStore> unlockedStore() {
        auto store = makeStore([&](VaultStore::Dependencies& d) { d.biometricUnlock = biometric.service; });
        // The capability the store asks for at construction.
        scheduler->runPosted();
        VaultPayload vault;
        vault.folders.append(Folder{QUuid::createUuid(), QStringLiteral("Bank")});
        VaultStoreTestAccess::openSession(*store, vault, QByteArrayLiteral("bytes"));
        return store;
    }

    ScriptedBiometrics biometric;
};

struct TimeoutCase {
    const char* name;
    bool background;
    double elapsed;
    std::optional<QString> reason; // absent: still unlocked
};

TEST_F(VaultStoreSessionTest, TimeoutsLockAtTheirLimit) {
    // Each limit is tried one second below and exactly at it: idle locks at 900 s and background
    // at 300 s, so reaching the limit is enough.
    const TimeoutCase cases[] = {
        {"idle 899 s", false, 899, std::nullopt},
        {"idle 900 s", false, 900, idleReason},
        {"background 299 s", true, 299, std::nullopt},
        {"background 300 s", true, 300, backgroundReason},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = unlockedStore();
        // Background starts before the clock moves, so the elapsed time counts against the
        // background limit.
        if (c.background)
            store->handleSessionEvent(Event::background);
        clock->advance(c.elapsed);
        store->checkSessionTimeout();
        EXPECT_EQ(store->state(), c.reason ? State::locked : State::unlocked);
        // The lock message stays empty while unlocked and holds the reason after a timeout lock.
        EXPECT_EQ(store->lockMessage(), c.reason);
    }
}

TEST_F(VaultStoreSessionTest, FirstInputAfterTheIdleLimitLocksInsteadOfRefreshing) {
    const auto store = unlockedStore();
    clock->advance(899);
    // Input just under the limit resets last activity to now, so the next 900 s count from here,
    // 1799 s after opening.
    store->handleSessionEvent(Event::input);
    EXPECT_EQ(store->state(), State::unlocked);
    EXPECT_EQ(VaultStoreTestAccess::lastActivity(*store), clock->monotonicNow());
    clock->advance(900);
    // Input arriving at the limit locks instead of counting as fresh activity.
    store->handleSessionEvent(Event::input);
    EXPECT_EQ(store->state(), State::locked);
    EXPECT_EQ(store->lockMessage(), idleReason);
}

TEST_F(VaultStoreSessionTest, InputOnAnInactiveStoreCountsNothing) {
    const auto store = makeStore();
    clock->advance(1200);
    const QUuid session = store->sessionID();
    store->handleSessionEvent(Event::input);
    EXPECT_EQ(store->state(), State::locked);
    // Input is ignored while locked, so last activity stays 0, and at 1200 s no timeout lock
    // replaces the session id.
    EXPECT_EQ(VaultStoreTestAccess::lastActivity(*store), 0);
    EXPECT_EQ(store->sessionID(), session) << "an inactive store does not time out";
}

TEST_F(VaultStoreSessionTest, ReturningAfterTheBackgroundLimitLocksBeforeForegroundBookkeeping) {
    const auto store = unlockedStore();
    store->handleSessionEvent(Event::background);
    clock->advance(300);
    // Foreground after 300 s in the background locks first, and the background record is gone
    // afterwards.
    store->handleSessionEvent(Event::foreground);
    EXPECT_EQ(store->state(), State::locked);
    EXPECT_EQ(store->lockMessage(), backgroundReason);
    EXPECT_FALSE(VaultStoreTestAccess::hasBackgroundSession(*store));
}

TEST_F(VaultStoreSessionTest, ForegroundClearsTheBackgroundRecord) {
    const auto store = unlockedStore();
    store->handleSessionEvent(Event::background);
    clock->advance(200);
    store->handleSessionEvent(Event::foreground);
    EXPECT_FALSE(VaultStoreTestAccess::hasBackgroundSession(*store));
    // With the background record still there, 400 s would pass the 300 s background limit; the
    // store stays unlocked because foreground cleared it.
    clock->advance(200);
    store->checkSessionTimeout();
    EXPECT_EQ(store->state(), State::unlocked);
}

TEST_F(VaultStoreSessionTest, SleepAndScreenLockLockWhateverTheState) {
    for (const Event event : {Event::sleep, Event::screenLock}) {
        const auto store = unlockedStore();
        store->handleSessionEvent(event);
        EXPECT_EQ(store->state(), State::locked);
        EXPECT_EQ(store->lockMessage(), systemReason);
        // A system lock also makes the biometric gate wait for the system unlock before any
        // automatic prompt.
        EXPECT_TRUE(VaultStoreTestAccess::gate(*store).awaitingSystemUnlock());

        const auto setup = makeStore();
        VaultStoreTestAccess::setState(*setup, State::setup);
        const QUuid session = setup->sessionID();
        // A store in setup is not locked by the event, yet it gets a new session id and the system
        // reason.
        setup->handleSessionEvent(event);
        EXPECT_EQ(setup->state(), State::setup);
        EXPECT_NE(setup->sessionID(), session);
        EXPECT_EQ(setup->lockMessage(), systemReason);
    }
}

TEST_F(VaultStoreSessionTest, LockDropsEverythingOfTheSession) {
    const auto store = unlockedStore();
    const auto printJob = std::make_shared<RecordingPrintJob>();
    const auto token = SyncCancellation::make();
    // The call fails the test if it ever fires, so the scheduler advance after the lock shows that
    // the lock cancelled it.
    VaultScheduledCall scheduled = scheduler->after(60, store.get(), [] { FAIL() << "cancelled by the lock"; });
    VaultStoreTestAccess::setPrintJob(*store, printJob);
    VaultStoreTestAccess::setPendingImport(*store, QStringLiteral("/b.json"));
    VaultStoreTestAccess::addEditToken(*store);
    VaultStoreTestAccess::setPendingAuthPassword(*store, QStringLiteral("pw"));
    VaultStoreTestAccess::setAuthenticating(*store, true);
    VaultStoreTestAccess::setMasterAuthenticated(*store);
    VaultStoreTestAccess::setSyncCancellation(*store, token);
    VaultStoreTestAccess::setStartupOperation(*store, QUuid::createUuid());
    VaultStoreTestAccess::setSyncOperation(*store, QUuid::createUuid());
    VaultStoreTestAccess::setScheduledSync(*store, scheduled, QUuid::createUuid());
    // A generation at the maximum std::uint64_t value must roll over when the lock advances it.
    VaultStoreTestAccess::setSyncGeneration(*store, std::numeric_limits<std::uint64_t>::max());
    store->setCloudKitActivation(true);
    store->handleSessionEvent(Event::background);
    // A Touch ID request whose prompt waits.
    biometric.holdVerify = true;
    const VaultBiometricState biometricState{
        QUuid::createUuid(), {QByteArray(32, 'e'), std::nullopt}, QByteArray(32, 'f'), std::nullopt};
    // observe keeps the held unlock's outcome, so the Touch ID request is still outstanding when
    // the lock runs.
    const auto prompt = observe(biometric.service->unlock([biometricState] { return biometricState; }));
    ASSERT_TRUE(biometric.service->hasRequest());
    const QUuid session = store->sessionID();
    const QUuid request = VaultStoreTestAccess::authenticationRequest(*store);
    QSignalSpy vaultChanged(store.get(), &VaultStore::vaultChanged);

    // One lock must tear down every piece set up above; each expectation below checks one of them.
    store->lock(QStringLiteral("Grund"));

    EXPECT_EQ(store->state(), State::locked);
    EXPECT_FALSE(VaultStoreTestAccess::hasKey(*store));
    EXPECT_FALSE(store->hasDecryptedKey());
    EXPECT_FALSE(VaultStoreTestAccess::authenticatedData(*store));
    EXPECT_EQ(store->vault(), VaultPayload());
    // vaultChanged fires once, when the payload is emptied.
    EXPECT_EQ(vaultChanged.count(), 1);
    EXPECT_FALSE(store->pendingImport());
    EXPECT_EQ(VaultStoreTestAccess::editTokenCount(*store), 0);
    EXPECT_EQ(printJob->invalidations, 1);
    EXPECT_FALSE(VaultStoreTestAccess::hasPrintJob(*store));
    EXPECT_FALSE(store->hasPendingAuthentication());
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_FALSE(VaultStoreTestAccess::masterAuthenticated(*store));
    EXPECT_FALSE(biometric.service->hasRequest()) << "the Touch ID request is cancelled";
    EXPECT_GE(biometric.invalidations, 1);
    EXPECT_TRUE(token->isSessionCancelled());
    EXPECT_FALSE(VaultStoreTestAccess::startupOperation(*store));
    EXPECT_FALSE(VaultStoreTestAccess::syncOperation(*store));
    EXPECT_FALSE(VaultStoreTestAccess::scheduledSync(*store));
    EXPECT_FALSE(VaultStoreTestAccess::hasSyncTask(*store));
    EXPECT_FALSE(scheduled.isPending());
    EXPECT_FALSE(store->isActivatingCloudKit());
    EXPECT_EQ(VaultStoreTestAccess::syncGeneration(*store), 0u) << "advanced, wrapping";
    EXPECT_FALSE(VaultStoreTestAccess::hasBackgroundSession(*store));
    EXPECT_NE(store->sessionID(), session);
    EXPECT_NE(VaultStoreTestAccess::authenticationRequest(*store), request);
    EXPECT_EQ(store->lockMessage(), QStringLiteral("Grund"));
    // Advancing past the 60 s call runs nothing, because the lock cancelled it.
    EXPECT_EQ(scheduler->advance(120), 0);

    // Locking again still replaces the session and the message.
    const QUuid locked = store->sessionID();
    store->lock();
    EXPECT_NE(store->sessionID(), locked);
    EXPECT_FALSE(store->lockMessage());
    // The first lock left the generation at 0, so the second lock advances it to 1.
    EXPECT_EQ(VaultStoreTestAccess::syncGeneration(*store), 1u);
}

TEST_F(VaultStoreSessionTest, RequireUnlockedChecksTheTimeoutFirst) {
    const auto store = unlockedStore();
    EXPECT_TRUE(store->requireUnlocked());
    clock->advance(900);
    // requireUnlocked runs the timeout check before it answers, so at 900 s it locks and returns
    // false.
    EXPECT_FALSE(store->requireUnlocked());
    EXPECT_EQ(store->state(), State::locked);
}

TEST_F(VaultStoreSessionTest, BackgroundDuringAuthenticationIsRecorded) {
    const auto store = makeStore();
    VaultStoreTestAccess::setAuthenticating(*store, true);
    // Background is recorded while authentication runs, even though no session is open yet.
    store->handleSessionEvent(Event::background);
    EXPECT_TRUE(VaultStoreTestAccess::hasBackgroundSession(*store));
    store->cancelAuthentication();
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_EQ(store->state(), State::locked);
}

TEST_F(VaultStoreSessionTest, MonitoringStartsOnceAndStoppingLocksOnlyAnActiveStore) {
    int created = 0;
    int stops = 0;
    // The factory counts each monitor it builds and hands every monitor the shared stop counter.
    const auto withMonitor = [&](VaultStore::Dependencies& d) {
        d.factories.sessionMonitor = [&](VaultStore&) {
            ++created;
            return std::unique_ptr<VaultSessionMonitoring>(std::make_unique<RecordingSessionMonitor>(stops));
        };
    };
    const auto locked = makeStore(withMonitor);
    locked->startSessionMonitoring();
    locked->startSessionMonitoring();
    // The second start builds no new monitor.
    EXPECT_EQ(created, 1);
    const QUuid session = locked->sessionID();
    locked->stopSessionMonitoring();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(locked->hasSessionMonitoring());
    // Stopping on a locked store removes the monitor but leaves the session id and the lock
    // message alone.
    EXPECT_EQ(locked->sessionID(), session);
    EXPECT_FALSE(locked->lockMessage());

    const auto unlocked = makeStore(withMonitor);
    VaultStoreTestAccess::openSession(*unlocked, VaultPayload(), std::nullopt);
    unlocked->startSessionMonitoring();
    unlocked->stopSessionMonitoring();
    EXPECT_EQ(unlocked->state(), State::locked);
    // Stopping on an open store locks it with the monitoring-ended reason.
    EXPECT_EQ(unlocked->lockMessage(), monitoringEndedReason);
}

TEST(VaultAutomaticBiometricGateTest, OneClaimPerForegroundPeriod) {
    VaultAutomaticBiometricGate gate;
    // Nothing can be claimed before the first foreground.
    EXPECT_FALSE(gate.claim());
    gate.foreground();
    const QUuid epoch = gate.epoch();
    // The first claim of a period returns that period's epoch, and a second claim in the same
    // period fails.
    EXPECT_EQ(gate.claim(), epoch);
    EXPECT_FALSE(gate.claim());
    gate.foreground();
    // A repeated foreground with no background in between keeps the same period.
    EXPECT_EQ(gate.epoch(), epoch);
    gate.background();
    gate.foreground();
    // Background followed by foreground starts a new period with a new epoch.
    EXPECT_NE(gate.epoch(), epoch);
    EXPECT_TRUE(gate.claim());
}

TEST(VaultAutomaticBiometricGateTest, PromptLeavingTheForegroundEndsThePeriod) {
    VaultAutomaticBiometricGate gate;
    gate.foreground();
    ASSERT_TRUE(gate.claim());
    gate.promptBegan();
    const QUuid epoch = gate.epoch();
    gate.background();
    // Leaving the foreground with the prompt up forbids completing it, and the next foreground
    // starts a new period.
    EXPECT_FALSE(gate.permitsPromptCompletion());
    gate.promptEnded();
    gate.foreground();
    EXPECT_NE(gate.epoch(), epoch);
    EXPECT_TRUE(gate.claim());
}

TEST(VaultAutomaticBiometricGateTest, SystemLockWaitsForTheSystemUnlock) {
    VaultAutomaticBiometricGate gate;
    gate.foreground();
    gate.promptBegan();
    gate.systemLocked();
    // A system lock ends the active prompt, and foreground events are ignored until
    // systemUnlocked.
    EXPECT_FALSE(gate.promptActive());
    gate.foreground();
    EXPECT_FALSE(gate.isForeground());
    gate.systemUnlocked();
    // After the system unlock, a foreground is still needed before a claim succeeds.
    EXPECT_FALSE(gate.claim());
    gate.foreground();
    EXPECT_TRUE(gate.claim());
    gate.suppress();
    EXPECT_FALSE(gate.claim());
}

} // namespace
} // namespace hortel::testing
