/*
 * Tests how a DesktopSessionMonitor turns session notices and periodic ticks into locks,
 * synchronisation requests and a hold on system sleep for a vault store, and that it unregisters
 * everything when stopped. Each test opens a store through the sync fixture, then builds a monitor
 * from fake sources that share their state with the fixture. The test can therefore report notices
 * through first and second, fire the ticker and read the inhibitor even though the monitor owns
 * the sources. The fake clock is advanced to cross the idle and background limits, and posted
 * scheduler work runs only when runPosted is called.
 */
#include "session/DesktopSessionMonitor.h"

#include "core/store/VaultStoreSynchronizationSupport.h"
#include "desktop/session/FakeSessionSources.h"
#include "support/SessionLockReasons.h"

namespace hortel::testing {
namespace {

using State = VaultStore::State;
using Event = VaultSessionEvent;

// Counts the calls posted to the event loop, so a test sees work a store started and cancelled again.
class CountingScheduler final : public VaultScheduler {
public:
    // Wraps the fixture's manual scheduler, so counted calls still wait for runPosted like any
    // other.
    explicit CountingScheduler(std::shared_ptr<ManualScheduler> inner) : inner_(std::move(inner)) {}

    // Only immediate posts are counted; delayed calls made through after pass straight through, so
    // posts measures work started right away.
    VaultScheduledCall post(QObject* context, Call call) override {
        ++posts;
        return inner_->post(context, std::move(call));
    }
    VaultScheduledCall after(double seconds, QObject* context, Call call) override {
        return inner_->after(seconds, context, std::move(call));
    }

    // Public so a test can reset it to zero just before the step it measures.
    int posts = 0;

private:
    std::shared_ptr<ManualScheduler> inner_;
};

// A store over a scripted transport, with a monitor fed by two fake sources and a manual ticker.
class DesktopSessionMonitorTest : public SyncRunFixture {
protected:
    void open(bool automaticSync = false) {
        openFolderVault(VaultPayload(), automaticSync);
        clock->advance(30); // past the spacing of automatic synchronisation
    }

    // Each call builds a fresh monitor. The fake sources hold only shared pointers to the
    // fixture's Shared state, so after they are moved into the monitor the test keeps reaching
    // them through first, second and ticker.
    std::unique_ptr<DesktopSessionMonitor> monitor() {
        DesktopSessionSources sources;
        sources.events.push_back(std::make_unique<FakeEventSource>(first));
        sources.events.push_back(std::make_unique<FakeEventSource>(second));
        sources.ticker = std::make_unique<ManualTicker>(ticker);
        // The flag is read each time the monitor asks, not when the monitor is built, so a test
        // may change applicationIsActive afterwards; activeQuestions counts the questions.
        sources.applicationIsActive = [this] {
            ++activeQuestions;
            return applicationIsActive;
        };
        sources.sleepInhibitor = inhibitor;
        return std::make_unique<DesktopSessionMonitor>(*store, std::move(sources));
    }

    // Each change of the sleep hold with the store's state at that moment.
    struct HoldChange {
        bool held;
        State state;
        // Defaulted equality lets EXPECT_EQ compare both the hold flag and the store state
        // recorded with it.
        bool operator==(const HoldChange&) const = default;
    };

    std::shared_ptr<FakeEventSource::Shared> first = std::make_shared<FakeEventSource::Shared>();
    std::shared_ptr<FakeEventSource::Shared> second = std::make_shared<FakeEventSource::Shared>();
    std::shared_ptr<ManualTicker::Shared> ticker = std::make_shared<ManualTicker::Shared>();
    std::shared_ptr<FakeSleepInhibitor> inhibitor = std::make_shared<FakeSleepInhibitor>();
    bool applicationIsActive = true;
    int activeQuestions = 0;
};

// Each case opens a fresh store, waits before seconds, sends its notices, waits after seconds and
// ticks once, because a tick is where elapsed times are checked against the limits. Without input,
// 600 plus 300 means 900 idle seconds at the tick, and the store locks with idleReason. With input
// at 600, only 300 seconds have passed since the last activity, so the store stays unlocked. Sleep
// and screen lock lock at once, with no wait.
TEST_F(DesktopSessionMonitorTest, EveryNoticeReachesTheStore) {
    const struct {
        const char* name;
        bool applicationIsActive;
        double before; // seconds before the notices
        std::vector<Event> events;
        double after;                  // seconds between the notices and one tick
        std::optional<QString> reason; // absent: still unlocked
    } cases[] = {
        {"input counts as activity", true, 600, {Event::input}, 300, std::nullopt},
        {"without input the idle limit locks", true, 600, {}, 300, idleReason},
        {"sleep", true, 0, {Event::sleep}, 0, systemReason},
        {"screen lock", true, 0, {Event::screenLock}, 0, systemReason},
        {"background limit", true, 0, {Event::background}, 300, backgroundReason},
        {"foreground ends the background", true, 0, {Event::background, Event::foreground}, 300, std::nullopt},
        {"unlock in front returns to the foreground",
         true,
         0,
         {Event::background, Event::systemUnlocked},
         300,
         std::nullopt},
        {"unlock behind another program stays in the background",
         false,
         0,
         {Event::background, Event::systemUnlocked},
         300,
         backgroundReason},
        {"wake keeps the session", true, 0, {Event::wake}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        // Set before the notices, since the monitor reads it only when a systemUnlocked notice
        // arrives.
        applicationIsActive = c.applicationIsActive;
        const auto running = monitor();
        clock->advance(c.before);
        // Every source is heard: the notices alternate between the two.
        for (size_t i = 0; i < c.events.size(); ++i)
            (i % 2 == 0 ? first : second)->report(c.events[i]);
        clock->advance(c.after);
        ticker->tick();
        // A case without a reason expects both an unlocked state and no lock message.
        EXPECT_EQ(store->state(), c.reason ? State::locked : State::unlocked);
        EXPECT_EQ(store->lockMessage(), c.reason);
        // Stopping clears the fakes' callbacks before the next case's monitor registers new ones.
        running->stop();
    }
}

// Six other kinds of notice never query the application, and one system unlock queries it exactly
// once.
TEST_F(DesktopSessionMonitorTest, TheApplicationIsAskedOnlyAfterASystemUnlock) {
    open();
    const auto running = monitor();
    for (const Event event :
         {Event::input, Event::background, Event::foreground, Event::wake, Event::sleep, Event::screenLock})
        first->report(event);
    EXPECT_EQ(activeQuestions, 0);
    first->report(Event::systemUnlocked);
    EXPECT_EQ(activeQuestions, 1);
}

TEST_F(DesktopSessionMonitorTest, TickRequestsSynchronisationOnlyAfterCheckingTheTimeouts) {
    const struct {
        const char* name;
        double idle;
        bool locks;
    } cases[] = {
        {"within the limit: a synchronisation runs", 60, false},
        {"past the limit: locked before anything is started", 900, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counting wrapper is installed as the store's scheduler, so posts made on the store's
        // behalf are seen.
        auto counting = std::make_shared<CountingScheduler>(scheduler);
        openVault(VaultPayload(), [&](VaultStore::Dependencies& d) {
            d.syncTransport = transport;
            d.automaticSync = true;
            d.scheduler = counting;
        });
        // Drains the work posted while opening, so the post and exchange counts start from rest.
        scheduler->runPosted();
        const int exchangesBefore = transport->exchangeCalls();
        const auto running = monitor();
        clock->advance(c.idle);
        counting->posts = 0;
        ticker->tick();
        // A locking tick must not even post the synchronisation that the lock would cancel again.
        EXPECT_EQ(counting->posts > 0, !c.locks);
        scheduler->runPosted();
        EXPECT_EQ(store->state(), c.locks ? State::locked : State::unlocked);
        // A tick within the limit leads to exactly one exchange with the transport. A locking tick
        // leads to none, not even one that is started and then cancelled.
        EXPECT_EQ(transport->exchangeCalls() - exchangesBefore, c.locks ? 0 : 1);
        running->stop();
    }
}

TEST_F(DesktopSessionMonitorTest, WakeAndForegroundForceASynchronisation) {
    for (const Event event : {Event::wake, Event::foreground}) {
        // Labels each round by the numeric value of the event.
        SCOPED_TRACE(int(event));
        open(true);
        const auto running = monitor();
        // Because the last attempt is now, the spacing holds back an unforced request, so the
        // plain tick below changes nothing. Only the forced request that wake or foreground
        // triggers reaches the transport.
        runOnce(); // the last attempt is now: a request without force waits
        const int exchangesBefore = transport->exchangeCalls();
        ticker->tick();
        scheduler->runPosted();
        EXPECT_EQ(transport->exchangeCalls(), exchangesBefore);
        first->report(event);
        scheduler->runPosted();
        EXPECT_EQ(transport->exchangeCalls(), exchangesBefore + 1);
        running->stop();
    }
}

// After store.reset the monitor still holds every callback. Each of them must find the store gone
// and do nothing; the test passes if the notices and the tick run without effect.
TEST_F(DesktopSessionMonitorTest, AReleasedStoreMakesEveryCallbackANoOp) {
    open();
    const auto running = monitor();
    store.reset();
    for (const Event event : {Event::input, Event::sleep, Event::screenLock, Event::systemUnlocked, Event::background,
                              Event::foreground, Event::wake})
        second->report(event);
    ticker->tick();
    // The sources keep running until stopped; stopping still works.
    EXPECT_EQ(second->stops, 0);
    running->stop();
    EXPECT_EQ(second->stops, 1);
}

// A second stop, and the destruction after it, may stop the sources again, so stops is checked as
// at least 2. starts stays 1, which shows nothing registers again.
TEST_F(DesktopSessionMonitorTest, StopUnregistersEverythingAndMayBeRepeated) {
    open();
    auto running = monitor();
    EXPECT_EQ(first->starts, 1);
    EXPECT_EQ(second->starts, 1);
    ASSERT_TRUE(ticker->tick);
    running->stop();
    EXPECT_FALSE(first->report);
    EXPECT_FALSE(second->report);
    EXPECT_FALSE(ticker->tick);
    running->stop();
    running.reset();
    EXPECT_EQ(first->starts, 1);
    EXPECT_GE(first->stops, 2);
    EXPECT_GE(ticker->stops, 2);
}

TEST_F(DesktopSessionMonitorTest, SleepIsHeldOffWhileUnlockedAndLetGoOnlyAfterTheLock) {
    open();
    std::vector<HoldChange> changes;
    // Records the store's state at each change of the hold, which shows whether the release comes
    // before or after the store reads locked.
    inhibitor->onChange = [&](bool held) { changes.push_back({held, store->state()}); };
    const auto running = monitor();
    // Built on an unlocked store, the monitor holds sleep off at once.
    EXPECT_TRUE(inhibitor->held);

    // The sleep notice locks the store, and sleep is let go only when the store reads locked.
    changes.clear();
    first->report(Event::sleep);
    EXPECT_EQ(store->state(), State::locked);
    EXPECT_FALSE(inhibitor->held);
    ASSERT_FALSE(changes.empty());
    for (const HoldChange& change : changes)
        EXPECT_EQ(change, (HoldChange{false, State::locked}));

    // After the wake the vault stays locked and sleep free, until the next unlock holds it off again.
    second->report(Event::wake);
    EXPECT_FALSE(inhibitor->held);
    // Unlocks the store through test access; the monitor reacts to that unlock by holding sleep
    // off again.
    VaultStoreTestAccess::openSession(*store, VaultPayload(), std::nullopt);
    EXPECT_TRUE(inhibitor->held);

    // Every other lock lets it go too, and so does stopping the monitor.
    store->lock(std::nullopt);
    EXPECT_FALSE(inhibitor->held);
    VaultStoreTestAccess::openSession(*store, VaultPayload(), std::nullopt);
    ASSERT_TRUE(inhibitor->held);
    // After stop, neither a lock nor a later unlock changes the hold any more.
    running->stop();
    EXPECT_FALSE(inhibitor->held);
    store->lock(std::nullopt);
    VaultStoreTestAccess::openSession(*store, VaultPayload(), std::nullopt);
    EXPECT_FALSE(inhibitor->held);
}

// Neither building the monitor on a locked store nor a later sleep notice holds sleep off.
TEST_F(DesktopSessionMonitorTest, ALockedStoreDoesNotHoldSleepOff) {
    open();
    store->lock(std::nullopt);
    const auto running = monitor();
    EXPECT_FALSE(inhibitor->held);
    first->report(Event::sleep);
    EXPECT_FALSE(inhibitor->held);
}

TEST_F(DesktopSessionMonitorTest, TheStoreStartsAndStopsItsDesktopMonitor) {
    open();
    // The store creates its own monitor through this factory, and its start and stop calls are
    // tested here.
    store = makeStore([&](VaultStore::Dependencies& d) {
        d.factories.sessionMonitor = [this](VaultStore& owner) -> std::unique_ptr<VaultSessionMonitoring> {
            DesktopSessionSources sources;
            sources.events.push_back(std::make_unique<FakeEventSource>(first));
            sources.ticker = std::make_unique<ManualTicker>(ticker);
            return std::make_unique<DesktopSessionMonitor>(owner, std::move(sources));
        };
    });
    store->startSessionMonitoring();
    // A second start does not start the sources again: starts stays 1.
    store->startSessionMonitoring();
    EXPECT_EQ(first->starts, 1);
    store->stopSessionMonitoring();
    EXPECT_FALSE(first->report);
    EXPECT_FALSE(ticker->tick);
}

} // namespace
} // namespace hortel::testing
