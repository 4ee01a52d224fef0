#include "StoreTestSupport.h"

#include "support/StoreDoubles.h"

namespace hortel::testing {
namespace {

class VaultStoreBiometricDraftTest : public StoreFixture {
protected:
    std::unique_ptr<VaultStore> storeWith(std::shared_ptr<RecordingBiometricUnlock> service) {
        return makeStore([&](VaultStore::Dependencies& deps) { deps.biometricUnlock = std::move(service); });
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
    const std::vector<Case> cases = {
        {"no service", false, VaultBiometricCapability::canAttempt(), status, false, std::nullopt},
        {"can attempt, no status yet", true, VaultBiometricCapability::canAttempt(), std::nullopt, true, std::nullopt},
        {"can attempt with a status", true, VaultBiometricCapability::canAttempt(), status, true, status},
        {"unavailable", true, VaultBiometricCapability::unavailable(notEnrolled), status, false, notEnrolled.message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<RecordingBiometricUnlock> service;
        if (c.service) {
            service = std::make_shared<RecordingBiometricUnlock>();
            service->answer = c.capability;
        }
        const std::unique_ptr<VaultStore> store = storeWith(service);
        VaultStoreTestAccess::setBiometricStatus(*store, c.status);
        EXPECT_EQ(store->canUseBiometrics(), c.canUse);
        EXPECT_EQ(store->biometricAvailabilityMessage(), c.message);
    }
}

TEST_F(VaultStoreBiometricDraftTest, TypingEndsAnAutomaticUnlockButNotAMasterPasswordUnlock) {
    const auto service = std::make_shared<RecordingBiometricUnlock>();
    const std::unique_ptr<VaultStore> store = storeWith(service);

    VaultStoreTestAccess::setAuthenticating(*store, true);
    store->updateMasterPasswordDraft(true);
    EXPECT_TRUE(store->isAuthenticating());
    EXPECT_EQ(service->cancels, 0);
    EXPECT_TRUE(VaultStoreTestAccess::hasMasterPasswordDraft(*store));

    VaultStoreTestAccess::setAuthenticating(*store, false);
    VaultStoreTestAccess::beginAutomaticBiometricUnlock(*store);
    store->updateMasterPasswordDraft(false);
    EXPECT_TRUE(store->isAuthenticating());
    store->updateMasterPasswordDraft(true);
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_EQ(service->cancels, 1);
}

} // namespace
} // namespace hortel::testing
