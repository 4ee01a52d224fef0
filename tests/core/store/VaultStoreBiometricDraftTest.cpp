/*
 * Tests how the store reports whether biometric unlock is available, and how typing into the
 * master password field affects an unlock in progress. storeWith runs posted tasks right after
 * construction, so the store has already asked the service for its capability before a test looks
 * at it. A scripted service double stands in for the service: it can report a reason it is
 * unavailable, hold a verification open, and count invalidations.
 */
#include "StoreTestSupport.h"

#include "support/BiometricDoubles.h"
#include "support/TaskOutcome.h"

namespace hortel::testing {
namespace {

class VaultStoreBiometricDraftTest : public StoreFixture {
protected:
    // A store over the service, once its capability has been asked.
    std::unique_ptr<VaultStore> storeWith(std::shared_ptr<VaultBiometricUnlock> service) {
        auto store = makeStore([&](VaultStore::Dependencies& deps) { deps.biometricUnlock = std::move(service); });
        // Runs the capability query the store posted on construction.
        scheduler->runPosted();
        return store;
    }
};

TEST_F(VaultStoreBiometricDraftTest, AvailabilityMessageFollowsServiceCapabilityAndStatus) {
    struct Case {
        const char* name;
        bool service;
        VaultBiometricCapability capability;
        std::optional<QString> status;
        bool canUse;
        std::optional<QString> message;
    };
    const QString status = QStringLiteral("Touch ID für diesen lokalen Hortel auf diesem Mac eingerichtet.");
    const VaultBiometricError notEnrolled = VaultBiometricError::notEnrolled();
    // canUseBiometrics needs both a service and a capability that can attempt. The message is the
    // stored status when biometrics are usable, the unavailability reason when they are not, and
    // nothing without a service or a status.
    const std::vector<Case> cases = {
        {"no service", false, VaultBiometricCapability::canAttempt(), status, false, std::nullopt},
        {"can attempt, no status yet", true, VaultBiometricCapability::canAttempt(), std::nullopt, true, std::nullopt},
        {"can attempt with a status", true, VaultBiometricCapability::canAttempt(), status, true, status},
        {"unavailable", true, VaultBiometricCapability::unavailable(notEnrolled), status, false, notEnrolled.message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBiometrics script;
        // The script takes only the reason, so each capability above acts through its
        // unavailableReason.
        script.unavailable = c.capability.unavailableReason;
        const std::unique_ptr<VaultStore> store = storeWith(c.service ? script.service : nullptr);
        VaultStoreTestAccess::setBiometricStatus(*store, c.status);
        EXPECT_EQ(store->canUseBiometrics(), c.canUse);
        EXPECT_EQ(store->biometricAvailabilityMessage(), c.message);
    }
}

TEST_F(VaultStoreBiometricDraftTest, TypingEndsAnAutomaticUnlockButNotAMasterPasswordUnlock) {
    ScriptedBiometrics script;
    script.holdVerify = true;
    const std::unique_ptr<VaultStore> store = storeWith(script.service);
    // A request of the service whose prompt waits, so that a cancellation of the service shows.
    const VaultBiometricState state{
        QUuid::createUuid(), {QByteArray(32, 'e'), std::nullopt}, QByteArray(32, 'f'), std::nullopt};
    // Starts a held request on the service directly, so a cancellation shows as hasRequest turning
    // false and the invalidation count rising.
    const auto prompt = observe(script.service->unlock([state] { return state; }));
    ASSERT_TRUE(script.service->hasRequest());
    const int invalidationsBefore = script.invalidations;

    // During a master password unlock, typing records a draft, but authentication and the service
    // request both continue.
    VaultStoreTestAccess::setAuthenticating(*store, true);
    store->updateMasterPasswordDraft(true);
    EXPECT_TRUE(store->isAuthenticating());
    EXPECT_TRUE(script.service->hasRequest());
    EXPECT_TRUE(VaultStoreTestAccess::hasMasterPasswordDraft(*store));

    VaultStoreTestAccess::setAuthenticating(*store, false);
    VaultStoreTestAccess::beginAutomaticBiometricUnlock(*store);
    // During an automatic unlock, an update without typed text keeps it going; an update with
    // typed text ends authentication, drops the request and invalidates exactly once.
    store->updateMasterPasswordDraft(false);
    EXPECT_TRUE(store->isAuthenticating());
    store->updateMasterPasswordDraft(true);
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_FALSE(script.service->hasRequest());
    EXPECT_EQ(script.invalidations, invalidationsBefore + 1);
}

} // namespace
} // namespace hortel::testing
