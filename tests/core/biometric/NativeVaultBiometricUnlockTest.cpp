/*
 * Runs the biometric unlock service end to end, as VaultBiometricUnlock::native builds it over the
 * fprintd fixture's bus. Each test hands the service state through snapshot(), a callable that
 * reads the fixture's state at each call, so later edits to state reach later operations. answered
 * starts an operation, answers its prompt's reads with one scan per print, and waits for the
 * outcome. enrolled uses it to store the fixture's raw key under ownPrint. The tests cover a full
 * enrol, unlock and remove cycle, changes to the enrolled fingers, and cancellation freeing the
 * reader.
 */
#include "FprintdTestSupport.h"

#include "biometric/VaultBiometricError.h"
#include "biometric/VaultBiometricUnlock.h"
#include "foundation/SymmetricKey.h"
#include "sync-model/SyncCommitCodec.h"

#include <QCryptographicHash>

namespace hortel::testing {
namespace {

using Error = VaultBiometricError;
using Case = VaultBiometricPresence::Case;

// The service as a product builds it, over the real fprintd and the item store in memory.
class NativeVaultBiometricUnlockTest : public FprintdFixture {
protected:
    void SetUp() override {
        FprintdFixture::SetUp();
        // If the fixture skipped or failed, service stays null and the test body does not run.
        if (IsSkipped() || HasFatalFailure())
            return;
        service = VaultBiometricUnlock::native(QStringLiteral("de.example.vault.biometric.v1"), std::nullopt,
                                               {{"com.apple.application-identifier", "TEAM.de.example.vault"}},
                                               fprintd->bus());
        const QUuid session = QUuid::createUuid();
        // The session UUID fills the first and last fields. The identity pairs a hash of a fixed
        // envelope name with the vault ID derived from the random key.
        state = VaultBiometricState{
            session,
            {QCryptographicHash::hash("envelope", QCryptographicHash::Sha256), SyncCommitCodec::vaultID(key)},
            QCryptographicHash::hash("file", QCryptographicHash::Sha256),
            session};
    }

    VaultBiometricUnlock::CurrentState snapshot() {
        // The lambda captures this, so it returns state as it is when called, not as it was at
        // snapshot time.
        return [this] { return state; };
    }

    // Runs the operation, answering the reads of its prompt with the prints.
    template <typename T> std::shared_ptr<TaskOutcome<T>> answered(QCoro::Task<T> task, const QStringList& prints) {
        auto outcome = observe(std::move(task));
        QStringList scans;
        for (const QString& print : prints)
            scans << QStringLiteral("SCAN ") + print;
        // Each print becomes one SCAN line answering one read of the prompt, in order.
        EXPECT_TRUE(fprintd->answerReads(scans));
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 10000));
        return outcome;
    }

    std::shared_ptr<TaskOutcome<void>> enrolled() {
        // The key provider hands over the raw key bytes, and the single scan answers with the
        // enrolled print.
        return answered(service->enroll(snapshot(), [this] { return std::optional(key.rawBytes()); }), {ownPrint});
    }

    const SymmetricKey key = SymmetricKey::random();
    std::shared_ptr<VaultBiometricUnlock> service;
    VaultBiometricState state;
};

TEST_F(NativeVaultBiometricUnlockTest, EnrolUnlockAndRemoveWithTheRealReader) {
    EXPECT_EQ(finish(service->capability())->value, VaultBiometricCapability::canAttempt());
    EXPECT_EQ(finish(service->enrollmentPresence(snapshot()))->value, VaultBiometricPresence(Case::missing));

    ASSERT_EQ(errorOf<Error>(*enrolled()), std::nullopt);
    EXPECT_EQ(finish(service->enrollmentPresence(snapshot()))->value, VaultBiometricPresence(Case::present));

    // Unlock runs with the vault ID cleared, and later snapshots see this.
    state.identity.vaultID.reset();
    // Three wrong prints end the unlock with authentication failed. A wrong print followed by the
    // right one returns the stored key.
    const auto refused = answered(service->unlock(snapshot()), {otherPrint, otherPrint, otherPrint});
    EXPECT_EQ(errorOf<Error>(*refused), Error::authenticationFailed());
    const auto unlocked = answered(service->unlock(snapshot()), {otherPrint, ownPrint});
    ASSERT_EQ(errorOf<Error>(*unlocked), std::nullopt);
    EXPECT_EQ(unlocked->value, key.rawBytes());
    EXPECT_TRUE(fprintd->readerFree());

    EXPECT_EQ(errorOf<Error>(*finish(service->disable(state.identity))), std::nullopt);
    EXPECT_EQ(finish(service->enrollmentPresence(snapshot()))->value, VaultBiometricPresence(Case::missing));
}

TEST_F(NativeVaultBiometricUnlockTest, AnotherSetOfFingersLeavesNoItem) {
    ASSERT_EQ(errorOf<Error>(*enrolled()), std::nullopt);
    // The reader checks against one of the fingers; the same print for both answers whichever it picks.
    ASSERT_TRUE(fprintd->enrollOnly({ownFinger, QStringLiteral("left-thumb")}, {ownPrint, ownPrint}));

    // With the finger set changed, presence reports missing and unlock fails as not enrolled.
    EXPECT_EQ(finish(service->enrollmentPresence(snapshot()))->value, VaultBiometricPresence(Case::missing));
    const auto unlocked = answered(service->unlock(snapshot()), {ownPrint});
    EXPECT_EQ(errorOf<Error>(*unlocked), Error::notEnrolled());
}

TEST_F(NativeVaultBiometricUnlockTest, AFingerEnrolledAgainUnderItsNameLeavesNoItem) {
    // The names fprintd lists stay the same: another person's print, or the same print again.
    for (const QString& print : {otherPrint, ownPrint}) {
        SCOPED_TRACE(print.toStdString());
        // Each round enrolls ownPrint alone, stores the key, then enrolls the same finger name
        // again with the round's print.
        ASSERT_TRUE(fprintd->enrollOnly({ownFinger}, {ownPrint}));
        ASSERT_EQ(errorOf<Error>(*enrolled()), std::nullopt);
        ASSERT_TRUE(fprintd->enrollOnly({ownFinger}, {print}));

        EXPECT_EQ(finish(service->enrollmentPresence(snapshot()))->value, VaultBiometricPresence(Case::missing));
        VaultBiometricState locked = state;
        locked.identity.vaultID.reset();
        // The state is captured by value, so the unlock sees the copy without a vault ID while the
        // fixture's state keeps it.
        const auto unlocked = answered(service->unlock([locked] { return locked; }), {print});
        EXPECT_EQ(errorOf<Error>(*unlocked), Error::notEnrolled());
        EXPECT_FALSE(unlocked->value);
    }
}

TEST_F(NativeVaultBiometricUnlockTest, CancellingTheRequestFreesTheReader) {
    const auto unlocking = observe(service->unlock(snapshot()));
    // The test cancels only after the reader waits for a finger, so the cancel interrupts a live
    // read.
    ASSERT_TRUE(fprintd->waitUntilFingerNeeded());
    service->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unlocking->done; }, 10000));
    EXPECT_EQ(errorOf<Error>(*unlocking), Error::cancelled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return fprintd->readerFree(); }, 10000));
}

} // namespace
} // namespace hortel::testing
