#pragma once

#include "VaultStoreUnlockSupport.h"

#include "biometric/VaultBiometricError.h"
#include "support/BiometricDoubles.h"
#include "support/BiometricPrinting.h"
#include "sync-model/SyncCommitCodec.h"

#include <QCoreApplication>

namespace hortel::testing {

// A locked store over a vault file in memory with a scripted Touch ID service, and the roads to the states the
// Touch ID tests start from.
class BiometricStoreFixture : public AuthenticationFixture {
protected:
    using State = VaultStore::State;

    static inline const QString enrolledText =
        QStringLiteral("Touch ID für diesen lokalen Hortel auf diesem Mac eingerichtet.");
    static inline const QString unlockedText = QStringLiteral("Lokalen Hortel mit Touch ID entsperrt.");
    static inline const QString removedText = QStringLiteral("Lokale Touch-ID-Freigabe entfernt.");

    void SetUp() override {
        files.put(vaultPath, vault.bytes);
        store = makeAuthStore([&](VaultStore::Dependencies& deps) { deps.biometricUnlock = touchID.service; });
        settle();
        ASSERT_EQ(store->state(), State::locked);
        ASSERT_EQ(store->biometricCapability(), VaultBiometricCapability::canAttempt());
    }

    // Runs queued store work and the event loop until the condition holds (or, without one, until all is quiet).
    bool settle(const std::function<bool()>& condition = [] { return false; }) {
        for (int round = 0; round < 50; ++round) {
            if (condition())
                return true;
            scheduler->runPosted();
            QCoreApplication::processEvents();
        }
        return condition();
    }

    void unlockWithPassword() {
        store->unlock(password);
        ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
        ASSERT_EQ(store->state(), State::unlocked);
    }

    void enroll() {
        store->enrollBiometricUnlock();
        ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
        ASSERT_EQ(store->biometricStatus(), enrolledText);
    }

    // Unlocked with the password, Touch ID set up, locked again.
    void enrolledAndLocked() {
        unlockWithPassword();
        enroll();
        store->lock();
    }

    // A new foreground period: the application went away and came back.
    void comeToFront() {
        store->handleSessionEvent(VaultSessionEvent::background);
        store->handleSessionEvent(VaultSessionEvent::foreground);
    }

    const SealedVault vault = sealVault(password, payloadWithFolder(QStringLiteral("Bank")), derivation.function());
    ScriptedBiometrics touchID;
    std::unique_ptr<VaultStore> store;
};

} // namespace hortel::testing
