/*
 * Tests enrolling and removing biometric unlock on a store. The fixture's biometric double,
 * touchID, records prompt reasons and keychain calls, and its verification and keychain steps can
 * be held and released later; settle runs pending work until a condition holds. Enrolment stores
 * the vault key, the vault ID and the key-envelope fingerprint, and needs a session unlocked by
 * master password. The tests check that failures, cancellation, going to the background, locking
 * and a changed vault file leave no item behind, with status and error texts taken from
 * VaultBiometricError.
 */
#include "VaultStoreBiometricSupport.h"

namespace hortel::testing {
namespace {

using Error = VaultBiometricError;

class VaultStoreBiometricEnrollmentTest : public BiometricStoreFixture {
protected:
    // Any entry in the double's item map counts as an enrolled item.
    bool hasItem() const { return !touchID.items.empty(); }

    // Coming to the front starts the automatic biometric unlock; the test waits until it has
    // unlocked the store and set the unlocked status.
    void unlockWithTouchID() {
        comeToFront();
        ASSERT_TRUE(settle([&] { return store->state() == State::unlocked; }));
        ASSERT_EQ(store->biometricStatus(), unlockedText);
    }
};

// The call stays pending and authenticating until the prompt and the keychain store finish. Then
// one prompt with the enrolment reason is recorded, and the item holds the open vault's key, vault
// ID and current fingerprint.
TEST_F(VaultStoreBiometricEnrollmentTest, EnrolmentStoresTheKeyOfTheOpenVault) {
    unlockWithPassword();
    const VaultScheduledCall task = store->enrollBiometricUnlock();
    EXPECT_TRUE(task.isPending());
    EXPECT_TRUE(store->isAuthenticating());
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_EQ(store->biometricStatus(), enrolledText);
    EXPECT_EQ(store->biometricAvailabilityMessage(), enrolledText);
    EXPECT_FALSE(store->errorMessage());
    ASSERT_TRUE(hasItem());
    const VaultBiometricCredential& stored = touchID.items.begin()->second.credential;
    EXPECT_EQ(stored.key, vault.key.rawBytes());
    EXPECT_EQ(stored.vaultID, SyncCommitCodec::vaultID(vault.key));
    EXPECT_EQ(stored.keyEnvelopeFingerprint, store->currentBiometricState().identity.keyEnvelopeFingerprint);
    EXPECT_EQ(touchID.reasons, QStringList{VaultBiometricUnlock::enrollmentReason});
}

TEST_F(VaultStoreBiometricEnrollmentTest, ReEnrolmentNeedsTheMasterPasswordAgain) {
    enrolledAndLocked();
    unlockWithTouchID();
    store->enrollBiometricUnlock();
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    // After a biometric unlock, enrolment is refused with masterAuthenticationRequired, in both
    // the status and the alert.
    EXPECT_EQ(store->biometricStatus(), Error::masterAuthenticationRequired().message());
    EXPECT_EQ(store->errorMessage(), Error::masterAuthenticationRequired().message());
    // The prompt count stays at what it was before this call, because the refusal shows no prompt.
    EXPECT_EQ(touchID.reasons.size(), 2) << "no prompt for the refused set-up";

    // Locking and unlocking with the password restores the right to enrol, which enroll() then
    // uses.
    store->setErrorMessage(std::nullopt);
    store->lock();
    unlockWithPassword();
    enroll();
}

TEST_F(VaultStoreBiometricEnrollmentTest, RemovalThenEnrolmentInTheSameSessionNeedsThePassword) {
    unlockWithPassword();
    enroll();
    // Removal clears every item; a later enrolment in the same password session is then refused.
    store->disableBiometricUnlock();
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_EQ(store->biometricStatus(), removedText);
    EXPECT_FALSE(hasItem());
    EXPECT_EQ(touchID.keychainCalls.last(), QStringLiteral("remove all"));

    store->enrollBiometricUnlock();
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_EQ(store->errorMessage(), Error::masterAuthenticationRequired().message());
}

TEST_F(VaultStoreBiometricEnrollmentTest, RemovalWorksWithoutAnItemAndWithoutCapability) {
    // The automatic road refreshes the capability on the unlock screen.
    touchID.unavailable = Error::hardwareUnavailable();
    comeToFront();
    settle();
    unlockWithPassword();
    ASSERT_FALSE(store->canUseBiometrics());
    store->disableBiometricUnlock();
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_EQ(store->biometricStatus(), removedText);
    EXPECT_FALSE(store->errorMessage());

    // A failed removal shows the keychain error as an alert but keeps the removed status set by
    // the earlier removal.
    touchID.removeFailure = Error::keychain(-61);
    store->disableBiometricUnlock();
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_EQ(store->errorMessage(), Error::keychain(-61).message());
    EXPECT_EQ(store->biometricStatus(), removedText) << "the status stays";
}

// Enrolment and removal are refused while the store is locked and while authenticating; then an
// unavailable capability refuses enrolment with its reason and touches no keychain.
TEST_F(VaultStoreBiometricEnrollmentTest, RefusedWithoutAnOpenVaultOrWhileAuthenticating) {
    EXPECT_FALSE(store->enrollBiometricUnlock().isPending()) << "locked";
    EXPECT_FALSE(store->disableBiometricUnlock().isPending()) << "locked";
    unlockWithPassword();
    VaultStoreTestAccess::setAuthenticating(*store, true);
    EXPECT_FALSE(store->enrollBiometricUnlock().isPending());
    EXPECT_FALSE(store->disableBiometricUnlock().isPending());
    VaultStoreTestAccess::setAuthenticating(*store, false);

    store->lock();
    touchID.unavailable = Error::notEnrolled();
    comeToFront();
    settle();
    unlockWithPassword();
    EXPECT_FALSE(store->enrollBiometricUnlock().isPending());
    EXPECT_EQ(store->errorMessage(), Error::notEnrolled().message());
    EXPECT_TRUE(touchID.keychainCalls.isEmpty());
}

TEST_F(VaultStoreBiometricEnrollmentTest, EnrolmentErrorsAndTheirTexts) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        Error error;
        bool alert;
        QStringList keychainCalls;
    };
    // A cancelled finger changes only the status, with no alert; a refused finger alerts; a failed
    // store alerts and is followed by a remove.
    const std::vector<Row> rows = {
        {"the finger is cancelled",
         [this] { touchID.verifyAnswer = Error::cancelled(); },
         Error::cancelled(),
         false,
         {}},
        {"the finger is refused",
         [this] { touchID.verifyAnswer = Error::authenticationFailed(); },
         Error::authenticationFailed(),
         true,
         {}},
        {"the store fails",
         [this] { touchID.storeFailure = Error::keychain(-61); },
         Error::keychain(-61),
         true,
         {"store", "remove"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        unlockWithPassword();
        touchID.keychainCalls.clear();
        row.arrange();
        store->enrollBiometricUnlock();
        ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
        EXPECT_EQ(store->biometricStatus(), row.error.message());
        EXPECT_EQ(store->errorMessage(), row.alert ? std::optional(row.error.message()) : std::nullopt);
        QStringList calls = touchID.keychainCalls;
        // Only the first word of each keychain call is kept, so the rows compare operations alone.
        for (QString& call : calls)
            call = call.section(QLatin1Char(' '), 0, 0);
        EXPECT_EQ(calls, row.keychainCalls);
        EXPECT_FALSE(hasItem()) << "the item of a failed store is removed again";
        // The doubles and error are reset and the store locked, so the next row starts locked and
        // clean.
        touchID.verifyAnswer.reset();
        touchID.storeFailure.reset();
        store->setErrorMessage(std::nullopt);
        store->lock();
    }
}

TEST_F(VaultStoreBiometricEnrollmentTest, GoingToTheBackgroundCancelsTheSetUpAndDropsItsLateResult) {
    // The set-up waits for the finger, or stores the item, when the application goes to the background.
    for (const bool atThePrompt : {true, false}) {
        SCOPED_TRACE(atThePrompt ? "waiting for the finger" : "storing the item");
        unlockWithPassword();
        // Only one step is held per pass, either the verification or the keychain store.
        touchID.holdVerify = atThePrompt;
        touchID.holdKeychain = !atThePrompt;
        touchID.holdOnly = QStringLiteral("store");
        store->enrollBiometricUnlock();
        ASSERT_TRUE(settle(
            [&] { return atThePrompt ? touchID.waitingVerifications() == 1 : touchID.heldKeychainCalls() == 1; }));
        // Going to the background ends authentication and the prompt at once, before the held work
        // finishes.
        store->handleSessionEvent(VaultSessionEvent::background);
        EXPECT_FALSE(store->isAuthenticating());
        EXPECT_EQ(touchID.waitingVerifications(), 0) << "the prompt ended at once";
        EXPECT_FALSE(store->biometricPrompt());

        // What was under way finishes now, too late.
        touchID.holdKeychain = false;
        touchID.releaseKeychain();
        touchID.answerVerifications();
        settle();
        EXPECT_FALSE(hasItem());
        EXPECT_EQ(store->biometricStatus(), Error::cancelled().message());
        EXPECT_FALSE(store->errorMessage());
        EXPECT_EQ(store->state(), State::unlocked);

        // In front again, the set-up can be asked for again in the same master-password session.
        touchID.holdVerify = false;
        // Back in front, enrolment succeeds again without a new password unlock.
        store->handleSessionEvent(VaultSessionEvent::foreground);
        enroll();
        EXPECT_TRUE(hasItem());
        touchID.items.clear();
        store->lock();
    }
}

// The vault file is replaced while the keychain store is held; enrolment then reports stateChanged
// and removes the item it stored.
TEST_F(VaultStoreBiometricEnrollmentTest, FileChangingDuringTheStoreRollsBack) {
    unlockWithPassword();
    touchID.holdKeychain = true;
    touchID.holdOnly = QStringLiteral("store");
    store->enrollBiometricUnlock();
    ASSERT_TRUE(settle([&] { return touchID.heldKeychainCalls() == 1; }));
    // Another program writes the vault file meanwhile.
    files.put(vaultPath, sealVault(password, VaultPayload(), derivation.function()).bytes);
    touchID.holdKeychain = false;
    touchID.releaseKeychain();
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_EQ(store->biometricStatus(), Error::stateChanged().message());
    EXPECT_EQ(store->errorMessage(), Error::stateChanged().message());
    EXPECT_FALSE(hasItem());
}

// Locking during the enrolment prompt ends the verification and keeps the earlier status, with no
// error and no item.
TEST_F(VaultStoreBiometricEnrollmentTest, LockingDuringTheEnrolmentPromptLeavesNothing) {
    unlockWithPassword();
    const std::optional<QString> status = store->biometricStatus();
    touchID.holdVerify = true;
    store->enrollBiometricUnlock();
    ASSERT_TRUE(settle([&] { return touchID.waitingVerifications() == 1; }));
    store->lock();
    settle();
    EXPECT_EQ(touchID.waitingVerifications(), 0);
    EXPECT_EQ(store->biometricStatus(), status);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_FALSE(hasItem());
}

} // namespace
} // namespace hortel::testing
