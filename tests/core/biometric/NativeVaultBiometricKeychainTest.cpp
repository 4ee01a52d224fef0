/*
 * Tests the keychain facade's asynchronous layer over a recording item store. Each test builds the
 * facade from the fixture's shared RecordingIO and a factory coroutine that counts and returns
 * presence contexts. It then observes the tasks the facade returns and spins the Qt event loop
 * until they finish. RecordingIO logs every call, the context it was handed, whether two calls
 * were inside it at once, and whether any ran on the application thread. The tests use this to
 * check cancellation, serial work off the GUI thread, and how presence contexts are handled. The
 * last test swaps in the real item I/O over an in-memory store and queues reads around an
 * enrolment change.
 */
#include "BiometricTestSupport.h"

#include "biometric/NativeVaultBiometricKeychain.h"
#include "biometric/NativeVaultBiometricSecItemIO.h"
#include "biometric/VaultBiometricError.h"
#include "support/TaskOutcome.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <semaphore>
#include <vector>

namespace hortel::testing {
namespace {

using Error = VaultBiometricError;

// A prompt that only hands out its context.
class ContextOnlyAuthentication final : public VaultBiometricAuthentication {
public:
    explicit ContextOnlyAuthentication(std::shared_ptr<FingerprintContext> context) : context_(std::move(context)) {}
    // The facade reads the native context through this method, and the tests compare the returned
    // pointer with the one the item store received.
    std::shared_ptr<FingerprintContext> nativeContext() const override { return context_; }
    QCoro::Task<> checkAvailability() override { co_return; }
    QCoro::Task<> verify(QString) override { co_return; }
    void forbidInteraction() override {}
    void invalidate() override {}

private:
    std::shared_ptr<FingerprintContext> context_;
};

// Records the calls that reach the item store and the threads they run on; a held store waits until released.
class RecordingIO final : public VaultBiometricNativeIO {
public:
    // A held store blocks on the semaphore between enter and leave, so the inside flag stays set
    // and any call that arrives meanwhile records an overlap.
    void store(VaultBiometricRequestTicket&, const VaultBiometricIdentity&, const QUuid&,
               const VaultBiometricNativeContext& context, const VaultBiometricProtectionPolicy&) const override {
        enter(QStringLiteral("store"), context);
        if (holdStores)
            release.acquire();
        leave();
    }
    void retrieve(const VaultBiometricIdentity&, const VaultBiometricNativeContext& context,
                  VaultBiometricRequestTicket&) const override {
        enter(QStringLiteral("retrieve"), context);
        leave();
    }
    void remove(const VaultBiometricIdentity&, const std::optional<QUuid>&) const override {
        enter(QStringLiteral("remove"), {});
        leave();
    }
    // The call is recorded before failPresence makes it throw, so lastContext is set in both
    // rounds of the presence test.
    bool hasEnrollment(const VaultBiometricIdentity&, const VaultBiometricNativeContext& context) const override {
        enter(QStringLiteral("hasEnrollment"), context);
        leave();
        if (failPresence)
            throw Error::keychain(-25308);
        return true;
    }

    QStringList calls() const {
        const std::lock_guard lock(mutex);
        return calls_;
    }
    std::shared_ptr<FingerprintContext> lastContext() const {
        const std::lock_guard lock(mutex);
        return lastContext_;
    }

    bool holdStores = false;
    bool failPresence = false;
    // The semaphore starts at zero, so a held store waits until the test calls release().
    mutable std::counting_semaphore<8> release{0};
    // More than one call inside the item store at a time.
    mutable std::atomic<bool> overlapped = false;
    mutable std::atomic<bool> onGuiThread = false;

private:
    // exchange returns the previous flag, so a call entering before the last one left sets
    // overlapped. The thread check needs a QCoreApplication instance. The mutex guards only the
    // call list and the last context, because the flags are atomic.
    void enter(const QString& name, const VaultBiometricNativeContext& context) const {
        if (inside.exchange(true))
            overlapped = true;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            onGuiThread = true;
        const std::lock_guard lock(mutex);
        calls_.append(name);
        lastContext_ = context.context;
    }
    void leave() const { inside = false; }

    mutable std::mutex mutex;
    mutable QStringList calls_;
    mutable std::shared_ptr<FingerprintContext> lastContext_;
    // This flag is true from enter until leave of the current call.
    mutable std::atomic<bool> inside = false;
};

class NativeVaultBiometricKeychainTest : public ::testing::Test {
protected:
    // Every facade built here shares the fixture's io. Its factory bumps presenceContexts on each
    // request, so the presence test can count how many fresh contexts were asked for.
    NativeVaultBiometricKeychain keychain() {
        return NativeVaultBiometricKeychain(io, [this]() -> QCoro::Task<std::shared_ptr<FingerprintContext>> {
            ++presenceContexts;
            co_return presenceContext();
        });
    }

    // This spins the event loop until the outcome is done, for at most 10 seconds, and returns
    // false on timeout.
    template <typename T> static bool finished(const std::shared_ptr<TaskOutcome<T>>& outcome) {
        return QTest::qWaitFor([&] { return outcome->done; }, 10000);
    }

    std::shared_ptr<RecordingIO> io = std::make_shared<RecordingIO>();
    // The prompt always returns this one evaluated context, so tests can tell by pointer whether
    // the store got it or a factory context.
    std::shared_ptr<ContextOnlyAuthentication> prompt = std::make_shared<ContextOnlyAuthentication>(evaluatedContext());
    const VaultBiometricIdentity identity = identityOf("envelope");
    int presenceContexts = 0;
};

TEST_F(NativeVaultBiometricKeychainTest, CancelledTicketNeverReachesTheItemStore) {
    NativeVaultBiometricKeychain facade = keychain();
    auto ticket = std::make_shared<VaultBiometricRequestTicket>();
    // The ticket is cancelled before any call is made. Store and retrieve carry it and must fail,
    // while remove takes no ticket and still has to run.
    ticket->cancel();
    auto storing = observe(
        facade.store(ticket, identity, QUuid::createUuid(), prompt, VaultBiometricProtectionPolicy::required()));
    auto reading = observe(facade.retrieve(identity, prompt, ticket));
    auto removing = observe(facade.remove(identity, QUuid::createUuid()));
    ASSERT_TRUE(finished(storing) && finished(reading) && finished(removing));
    // Each of the two ticketed operations must end with the cancelled error.
    for (const auto& error : {storing->error, reading->error}) {
        try {
            std::rethrow_exception(error);
        } catch (const Error& e) {
            EXPECT_EQ(e, Error::cancelled());
        }
    }
    EXPECT_FALSE(removing->error);
    // Only remove reached the store, which shows the cancelled ticket was rejected before any I/O.
    EXPECT_EQ(io->calls(), QStringList{"remove"});
}

TEST_F(NativeVaultBiometricKeychainTest, WorkRunsOneAtATimeAwayFromTheGuiThread) {
    NativeVaultBiometricKeychain facade = keychain();
    // Holding stores keeps the first task inside the item store until the test releases it.
    io->holdStores = true;
    auto first = observe(facade.store(std::make_shared<VaultBiometricRequestTicket>(), identity, QUuid::createUuid(),
                                      prompt, VaultBiometricProtectionPolicy::required()));
    auto second = observe(facade.retrieve(identity, prompt, std::make_shared<VaultBiometricRequestTicket>()));
    // The test waits until the store has entered. The extra 20 ms gives the retrieve time to reach
    // the store if work were not serialised.
    ASSERT_TRUE(QTest::qWaitFor([&] { return io->calls().size() == 1; }, 10000));
    QTest::qWait(20);
    EXPECT_EQ(io->calls(), QStringList{"store"}) << "the read waits behind the store";
    EXPECT_FALSE(first->done);
    // One release lets the held store return, and only then may the queued retrieve run.
    io->release.release();
    ASSERT_TRUE(finished(first) && finished(second));
    EXPECT_EQ(io->calls(), (QStringList{"store", "retrieve"}));
    EXPECT_FALSE(io->overlapped);
    EXPECT_FALSE(io->onGuiThread);
    // The retrieve, the last call, passed the prompt's own native context down to the store.
    EXPECT_EQ(io->lastContext(), prompt->nativeContext());
}

TEST_F(NativeVaultBiometricKeychainTest, PresenceUsesAFreshContextAndInvalidatesIt) {
    NativeVaultBiometricKeychain facade = keychain();
    // Whether the check succeeds or throws, the context it used must end up non-interactive and
    // invalidated.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        io->failPresence = fails;
        auto checking = observe(facade.hasEnrollment(identity));
        ASSERT_TRUE(finished(checking));
        EXPECT_EQ(bool(checking->error), fails);
        const std::shared_ptr<FingerprintContext> used = io->lastContext();
        ASSERT_TRUE(used);
        EXPECT_NE(used, prompt->nativeContext());
        EXPECT_TRUE(used->interactionNotAllowed());
        EXPECT_TRUE(used->isInvalidated());
    }
    // Each check asks for one fresh context, so two rounds mean two factory calls.
    EXPECT_EQ(presenceContexts, 2);
}

TEST(NativeVaultBiometricKeychainItemsTest, AnEnrolmentChangeWhileTheQueueReadsLeavesNothingToRead) {
    const auto items = std::make_shared<VaultBiometricItemMemory>();
    const auto io = std::make_shared<NativeVaultBiometricSecItemIO>(QStringLiteral("service"), std::nullopt, items);
    NativeVaultBiometricKeychain facade(
        io, []() -> QCoro::Task<std::shared_ptr<FingerprintContext>> { co_return presenceContext(); });
    const VaultBiometricIdentity identity = identityOf("envelope");
    VaultBiometricRequestTicket stored;
    stored.deposit(credentialFor(identity));
    // The item is stored synchronously through the I/O itself before any read is queued.
    io->store(stored, identity, QUuid::createUuid(), {evaluatedContext()}, VaultBiometricProtectionPolicy::required());
    const auto prompt = std::make_shared<ContextOnlyAuthentication>(evaluatedContext());

    // The change comes from fprintd's watch on the GUI thread while reads wait on the queue or run there.
    constexpr int readsBefore = 10;
    std::vector<std::shared_ptr<TaskOutcome<void>>> reads;
    // The first ten reads are queued before the change and the next ten after it. The change runs
    // at once on this thread, while earlier reads may still be waiting or running.
    for (int index = 0; index < 2 * readsBefore; ++index) {
        if (index == readsBefore)
            items->enrollmentChanged();
        reads.push_back(observe(facade.retrieve(identity, prompt, std::make_shared<VaultBiometricRequestTicket>())));
    }
    for (int index = 0; index < int(reads.size()); ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reads[size_t(index)]->done; }, 10000));
        const std::optional<Error> error = errorOf<Error>(*reads[size_t(index)]);
        // Reads queued after the change must find nothing. Earlier reads may run before or after
        // it, so either a credential or not-enrolled is accepted.
        if (index >= readsBefore)
            EXPECT_EQ(error, Error::notEnrolled());
        else
            EXPECT_TRUE(!error || *error == Error::notEnrolled());
    }
    EXPECT_EQ(items->count(), 0u);
}

} // namespace
} // namespace hortel::testing
