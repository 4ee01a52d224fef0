/*
 * Drives a locked VaultStore through Touch ID unlocks, using the fixture's scripted biometric
 * service, its in-memory vault file and a scheduler and event loop that only move when pumped by
 * settle. Most tests reach the starting point through enrolledAndLocked and then start a new
 * foreground period, which triggers the automatic prompt. They check the lock state, the status
 * text, the error message and the authenticating flag. The gated variant swaps in a
 * GatedBackgroundExecutor, and the UnlockHold helpers pick one of four suspension points at which
 * the unlock waits, so a test can lock, background or type in between and then release the late
 * result. The last two tests cover the biometric state snapshot and the key envelope fingerprint.
 */
#include "VaultStoreBiometricSupport.h"

#include "support/SessionLockReasons.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"

namespace hortel::testing {
namespace {

using Error = VaultBiometricError;

// Where a Touch ID unlock waits for the test: the presence check, the prompt, the read of the item, the
// decryption.
enum class UnlockHold { presence, prompt, read, decryption };

// Adds helpers that park a Touch ID unlock at a chosen suspension point and let it go again, on
// top of the fixture's enrolled and locked roads.
class VaultStoreBiometricUnlockTest : public BiometricStoreFixture {
protected:
    // A new store whose background work waits for the test: unlocked with the password, Touch ID set up, locked.
    void gatedEnrolledAndLocked() {
        // The executor is replaced first and SetUp is then run again, so the store built there
        // starts locked and the password unlock below is expected to park work in this executor.
        executor = std::make_shared<GatedBackgroundExecutor>();
        BiometricStoreFixture::SetUp();
        store->unlock(password);
        // The password unlock's background work waits in the gated executor until it is released.
        // Without releaseAll the store would stay authenticating, and the settle on the next line
        // would give up after its 50 rounds.
        ASSERT_TRUE(settle([&] { return executor->heldCount() > 0; }));
        executor->releaseAll();
        ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
        enroll();
        store->lock();
    }

    // Makes the next Touch ID unlock wait there.
    void holdUnlockAt(UnlockHold hold) {
        // The presence check and the item read both wait at the keychain, and holdOnly names which
        // keychain call to stop: "retrieve" for the read, "presence" otherwise. For decryption all
        // three flags end up false, so only the gated executor holds the unlock.
        touchID.holdKeychain = hold == UnlockHold::presence || hold == UnlockHold::read;
        touchID.holdOnly = hold == UnlockHold::read ? QStringLiteral("retrieve") : QStringLiteral("presence");
        touchID.holdVerify = hold == UnlockHold::prompt;
    }
    // Whether the unlock now waits there.
    bool unlockHeldAt(UnlockHold hold) {
        // Exactly one waiting call is expected at the chosen point, because a single unlock is in
        // flight.
        switch (hold) {
        case UnlockHold::presence:
        case UnlockHold::read:
            return touchID.heldKeychainCalls() == 1;
        case UnlockHold::prompt:
            return touchID.waitingVerifications() == 1;
        case UnlockHold::decryption:
            return executor->heldCount() == 1;
        }
        return false;
    }
    // Lets whatever waits go on: the item's read, the prompt (with the owner's finger), the decryption.
    void releaseHeldUnlock() {
        // The flag is cleared before the release so that later keychain calls do not park again.
        // All three kinds are released at once, so one helper serves every UnlockHold value.
        touchID.holdKeychain = false;
        touchID.releaseKeychain();
        touchID.answerVerifications();
        executor->releaseAll();
    }
};

TEST_F(VaultStoreBiometricUnlockTest, AutomaticPromptUnlocksOncePerForegroundPeriod) {
    enrolledAndLocked();
    // reasons records every prompt shown so far, the enrolment's included. Later checks only look
    // at what comes after this count.
    const int prompts = touchID.reasons.size();

    // The lock used up the attempt of this period.
    store->automaticBiometricViewAppeared(true);
    settle();
    EXPECT_EQ(touchID.reasons.size(), prompts);
    EXPECT_EQ(store->state(), State::locked);

    // A background event followed by a foreground event opens a new period, and the view appeared
    // above, so the automatic prompt runs now.
    comeToFront();
    ASSERT_TRUE(settle([&] { return store->state() == State::unlocked; }));
    // Exactly one new prompt, with the unlock reason.
    EXPECT_EQ(touchID.reasons.mid(prompts), QStringList{VaultBiometricUnlock::unlockReason});
    EXPECT_EQ(store->biometricStatus(), unlockedText);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_EQ(store->vault().folders.size(), 1);
    EXPECT_EQ(store->vault().folders.first().name, QStringLiteral("Bank"));
    // The key and the authenticated bytes are those of the sealed vault, which shows the unlock
    // decrypted the stored file rather than some other state.
    EXPECT_EQ(*VaultStoreTestAccess::key(*store), vault.key);
    EXPECT_EQ(VaultStoreTestAccess::authenticatedData(*store), vault.bytes);
    EXPECT_TRUE(envelopeMatchesAuthenticatedData(*store));
    EXPECT_FALSE(VaultStoreTestAccess::masterAuthenticated(*store)) << "Touch ID opens no master-password session";
    EXPECT_FALSE(VaultStoreTestAccess::gate(*store).promptActive());

    store->lock();
    store->automaticBiometricViewAppeared(true);
    // A foreground event without a background event before it does not open a new period, so the
    // attempt already used stays used.
    store->handleSessionEvent(VaultSessionEvent::foreground);
    settle();
    EXPECT_EQ(store->state(), State::locked) << "no second attempt in the same period";
}

TEST_F(VaultStoreBiometricUnlockTest, UnlockScreenOfAnInactiveApplicationWaitsForTheForeground) {
    enrolledAndLocked();
    store->handleSessionEvent(VaultSessionEvent::background);
    // When the view appears while the application is inactive, no attempt is made. The attempt
    // runs only once the foreground event comes.
    store->automaticBiometricViewAppeared(false);
    settle();
    EXPECT_EQ(store->state(), State::locked);
    store->handleSessionEvent(VaultSessionEvent::foreground);
    EXPECT_TRUE(settle([&] { return store->state() == State::unlocked; }));
}

TEST_F(VaultStoreBiometricUnlockTest, NoPromptWhileSomethingElseGoesOn) {
    enrolledAndLocked();
    struct Row {
        const char* name;
        std::function<void(VaultStore&)> arrange;
    };
    const std::vector<Row> rows = {
        {"an error is shown", [](VaultStore& s) { s.setErrorMessage(QStringLiteral("Fehler")); }},
        {"a password is typed", [](VaultStore& s) { s.updateMasterPasswordDraft(true); }},
        {"an import waits",
         [](VaultStore& s) { VaultStoreTestAccess::setPendingImport(s, QStringLiteral("/b.json")); }},
    };
    // Each row arranges one blocker, starts a new period and expects no new prompt. The clean-up
    // at the end of the loop clears the error and the draft before the next row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int prompts = touchID.reasons.size();
        row.arrange(*store);
        comeToFront();
        settle();
        EXPECT_EQ(touchID.reasons.size(), prompts);
        EXPECT_EQ(store->state(), State::locked);
        store->setErrorMessage(std::nullopt);
        store->updateMasterPasswordDraft(false);
        store->lock();
    }
}

// Each row rebuilds the store, because some rows replace the vault file or the keychain items. The
// expected status comes from VaultBiometricPresence diagnostics, except in the last row, where a
// keychain failure at the presence check still leads to the prompt and the unlock.
TEST_F(VaultStoreBiometricUnlockTest, PresenceThatIsNotEligibleShowsItsDiagnostic) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::optional<QString> status;
        bool prompted;
    };
    const std::vector<Row> rows = {
        {"no item", [this] { touchID.items.clear(); },
         VaultBiometricPresence(VaultBiometricPresence::Case::missing).diagnostic(), false},
        {"another key envelope",
         [this] { files.put(vaultPath, sealVault(password, VaultPayload(), derivation.function()).bytes); },
         VaultBiometricPresence(VaultBiometricPresence::Case::missing).diagnostic(), false},
        {"bad metadata", [this] { touchID.presenceFailure = Error::invalidCredential(); },
         VaultBiometricPresence(VaultBiometricPresence::Case::invalidMetadata).diagnostic(), false},
        {"an item that needs the finger to be seen", [this] { touchID.presenceFailure = Error::keychain(-25308); },
         unlockedText, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp puts the fixture's vault file back and makes a new store. touchID is a fixture
        // member and is not rebuilt, which is why presenceFailure is reset at the end of each row.
        BiometricStoreFixture::SetUp();
        enrolledAndLocked();
        row.arrange();
        comeToFront();
        settle();
        EXPECT_EQ(store->biometricStatus(), row.status);
        EXPECT_EQ(store->state() == State::unlocked, row.prompted);
        EXPECT_FALSE(store->errorMessage());
        touchID.presenceFailure.reset();
        store.reset();
    }
}

TEST_F(VaultStoreBiometricUnlockTest, UnavailableCapabilityUsesUpTheAttemptSilently) {
    enrolledAndLocked();
    store->setErrorMessage(std::nullopt);
    const std::optional<QString> before = store->biometricStatus();
    // The capability reports the error, the availability message carries its text and the status
    // keeps its earlier value. The attempt of the period is still spent, as the foreground event
    // on its own at the end shows.
    touchID.unavailable = Error::hardwareUnavailable();
    comeToFront();
    settle();
    EXPECT_EQ(store->biometricCapability(), VaultBiometricCapability::unavailable(Error::hardwareUnavailable()));
    EXPECT_EQ(store->biometricStatus(), before);
    EXPECT_EQ(store->biometricAvailabilityMessage(), Error::hardwareUnavailable().message());
    EXPECT_EQ(store->state(), State::locked);
    touchID.unavailable.reset();
    store->handleSessionEvent(VaultSessionEvent::foreground);
    settle();
    EXPECT_EQ(store->state(), State::locked) << "the attempt is gone";
}

// Two phases: typing while the presence check waits at the item, and typing while the prompt waits
// for the finger. Neither phase changes the status or shows an error.
TEST_F(VaultStoreBiometricUnlockTest, TypingCancelsTheCheckAndThePromptWithoutAnyText) {
    enrolledAndLocked();
    const std::optional<QString> status = store->biometricStatus();
    touchID.holdKeychain = true;
    comeToFront();
    ASSERT_TRUE(settle([&] { return touchID.heldKeychainCalls() == 1; })) << "the check waits at the item";
    // The draft starts while the presence check is parked. After the release, the check's result
    // must not lead to a prompt.
    store->updateMasterPasswordDraft(true);
    touchID.holdKeychain = false;
    touchID.releaseKeychain();
    settle();
    EXPECT_EQ(touchID.reasons.size(), 1) << "only the enrolment's prompt";
    EXPECT_EQ(store->biometricStatus(), status);

    // The draft is cleared first, otherwise the next period would also be blocked before any
    // prompt.
    store->updateMasterPasswordDraft(false);
    touchID.holdVerify = true;
    comeToFront();
    ASSERT_TRUE(settle([&] { return touchID.waitingVerifications() == 1; }));
    EXPECT_TRUE(store->isAuthenticating());
    store->updateMasterPasswordDraft(true);
    // The authenticating flag drops at once, before any pumping.
    EXPECT_FALSE(store->isAuthenticating());
    settle();
    EXPECT_EQ(touchID.waitingVerifications(), 0) << "the prompt ended";
    EXPECT_EQ(store->state(), State::locked);
    EXPECT_EQ(store->biometricStatus(), status);
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(VaultStoreBiometricUnlockTest, StaleRequestAtEachSuspensionShowsNothing) {
    using Hold = UnlockHold;
    // Each hold point gets a fresh gated store. Locking while the unlock waits makes its request
    // stale, and whatever finishes after the release must leave no trace: the state stays locked,
    // there is no key and the status does not change. SCOPED_TRACE prints the hold as 0 to 3.
    for (const Hold hold : {Hold::presence, Hold::prompt, Hold::read, Hold::decryption}) {
        SCOPED_TRACE(int(hold));
        ASSERT_NO_FATAL_FAILURE(gatedEnrolledAndLocked());
        const std::optional<QString> status = store->biometricStatus();

        holdUnlockAt(hold);
        comeToFront();
        ASSERT_TRUE(settle([&] { return unlockHeldAt(hold); }));
        store->lock();
        releaseHeldUnlock();
        settle();
        EXPECT_EQ(store->state(), State::locked);
        EXPECT_FALSE(store->hasDecryptedKey());
        EXPECT_EQ(store->biometricStatus(), status);
        EXPECT_FALSE(store->errorMessage());
        EXPECT_FALSE(store->isAuthenticating());
        EXPECT_FALSE(VaultStoreTestAccess::gate(*store).promptActive());
        // holdVerify is left set by the prompt case and touchID outlives the store, so it is
        // cleared here. The store and executor are dropped so that the next round rebuilds both.
        touchID.holdVerify = false;
        store.reset();
        executor.reset();
    }
}

TEST_F(VaultStoreBiometricUnlockTest, GoingToTheBackgroundCancelsTheUnlockAndDropsItsLateResult) {
    // Where the unlock is when the application goes to the background.
    using Hold = UnlockHold;
    // The rows cross the two ways an unlock starts, the automatic period prompt and an explicit
    // request, with the three points after the presence check at which it can wait.
    const struct {
        const char* name;
        bool automatic;
        Hold under;
    } rows[] = {
        {"automatic, waiting for the finger", true, Hold::prompt},
        {"automatic, reading the item", true, Hold::read},
        {"automatic, decrypting", true, Hold::decryption},
        {"asked for, waiting for the finger", false, Hold::prompt},
        {"asked for, reading the item", false, Hold::read},
        {"asked for, decrypting", false, Hold::decryption},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(gatedEnrolledAndLocked());

        holdUnlockAt(row.under);
        if (row.automatic)
            comeToFront();
        else
            VaultStoreTestAccess::unlockWithBiometrics(*store);
        ASSERT_TRUE(settle([&] { return unlockHeldAt(row.under); }));
        const int invalidations = touchID.invalidations;
        store->handleSessionEvent(VaultSessionEvent::background);
        EXPECT_FALSE(store->isAuthenticating());
        EXPECT_EQ(touchID.waitingVerifications(), 0) << "the prompt ended at once";
        // Once decryption is under way there is no pending prompt left to invalidate.
        if (row.under != Hold::decryption) {
            EXPECT_GT(touchID.invalidations, invalidations) << "the request's prompt is invalidated";
        }
        EXPECT_FALSE(store->biometricPrompt());
        EXPECT_FALSE(VaultStoreTestAccess::gate(*store).promptActive());

        // What was under way finishes now, too late.
        releaseHeldUnlock();
        settle();
        EXPECT_EQ(store->state(), State::locked);
        EXPECT_FALSE(store->hasDecryptedKey());
        // Unlike a lock, going to the background leaves the cancelled message as the status.
        EXPECT_EQ(store->biometricStatus(), Error::cancelled().message());
        EXPECT_FALSE(store->errorMessage());
        EXPECT_FALSE(store->isAuthenticating());

        // Back in front is a new foreground period, whose automatic prompt asks again.
        touchID.holdVerify = false;
        store->handleSessionEvent(VaultSessionEvent::foreground);
        // The new period's unlock parks again at decryption in the gated executor, so the
        // condition releases it on every round until the store is unlocked.
        EXPECT_TRUE(settle([&] {
            executor->releaseAll();
            return store->state() == State::unlocked;
        }));
        store.reset();
        executor.reset();
    }
}

TEST_F(VaultStoreBiometricUnlockTest, PromptOutlastingTheIdleLimitLocksAndDropsTheKey) {
    enrolledAndLocked();
    const std::optional<QString> status = store->biometricStatus();
    touchID.holdVerify = true;
    comeToFront();
    ASSERT_TRUE(settle([&] { return touchID.waitingVerifications() == 1; }));
    // Moving the clock by the idle limit while the prompt is still open means a finger that
    // arrives afterwards must not open the vault. The store locks with the idle reason and keeps
    // the status it had before.
    clock->advance(VaultStore::idleLimitSeconds);
    touchID.answerVerifications();
    settle();
    EXPECT_EQ(store->state(), State::locked);
    EXPECT_FALSE(store->hasDecryptedKey());
    EXPECT_EQ(store->lockMessage(), idleReason);
    EXPECT_EQ(store->biometricStatus(), status);
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(VaultStoreBiometricUnlockTest, FileReplacedDuringThePromptIsRefused) {
    enrolledAndLocked();
    touchID.holdVerify = true;
    comeToFront();
    ASSERT_TRUE(settle([&] { return touchID.waitingVerifications() == 1; }));
    // Another save of the same vault: same key envelope, other bytes.
    VaultEnvelope resaved = VaultEnvelopeValidation::decode(vault.bytes);
    resaved.setPayload(encrypt(json::compact(VaultPayload().toJson()), vault.key));
    files.put(vaultPath, VaultStore::prettyEncoded(resaved));
    touchID.answerVerifications();
    settle();
    EXPECT_EQ(store->state(), State::locked);
    EXPECT_EQ(store->biometricStatus(), Error::stateChanged().message());
    EXPECT_FALSE(store->errorMessage()) << "the automatic road shows no alert";
    EXPECT_EQ(touchID.keychainCalls.count(QStringLiteral("retrieve")), 0);
}

TEST_F(VaultStoreBiometricUnlockTest, PromptErrorsBecomeTheStatusOnly) {
    const std::vector<Error> errors = {Error::authenticationFailed(), Error::cancelled(), Error::lockedOut(),
                                       Error::hardwareUnavailable()};
    enrolledAndLocked();
    // Each error is the scripted answer to the prompt of a new period. It turns into the status
    // text only, with no alert and the store still locked.
    for (const Error& error : errors) {
        SCOPED_TRACE(error.message().toStdString());
        touchID.verifyAnswer = error;
        comeToFront();
        settle();
        EXPECT_EQ(store->state(), State::locked);
        EXPECT_EQ(store->biometricStatus(), error.message());
        EXPECT_FALSE(store->errorMessage());
        EXPECT_FALSE(store->isAuthenticating());
    }
}

TEST_F(VaultStoreBiometricUnlockTest, SnapshotFollowsSessionFileAndKey) {
    // Asking for the snapshot in the setup state throws VaultBiometricError.
    EXPECT_THROW(
        {
            VaultStoreTestAccess::setState(*store, State::setup);
            store->currentBiometricState();
        },
        VaultBiometricError);
    VaultStoreTestAccess::setState(*store, State::locked);
    // While locked, the snapshot carries the session id and the SHA-256 of the file bytes, but no
    // vault id and no master-authenticated session.
    const VaultBiometricState locked = store->currentBiometricState();
    EXPECT_EQ(locked.sessionID, store->sessionID());
    EXPECT_FALSE(locked.identity.vaultID);
    EXPECT_FALSE(locked.masterAuthenticatedSessionID);
    EXPECT_EQ(locked.localEnvelopeFingerprint, SyncCoding::sha256(vault.bytes));

    unlockWithPassword();
    const VaultBiometricState unlocked = store->currentBiometricState();
    EXPECT_EQ(unlocked.identity.keyEnvelopeFingerprint, locked.identity.keyEnvelopeFingerprint);
    // After the password unlock, the vault id is derived from the key and the master-authenticated
    // session is the current one.
    EXPECT_EQ(unlocked.identity.vaultID, SyncCommitCodec::vaultID(vault.key));
    EXPECT_EQ(unlocked.masterAuthenticatedSessionID, store->sessionID());

    // A save changes the file, not the key envelope.
    ASSERT_TRUE(store->createFolder(QStringLiteral("Reisen")));
    const VaultBiometricState saved = store->currentBiometricState();
    EXPECT_EQ(saved.identity.keyEnvelopeFingerprint, locked.identity.keyEnvelopeFingerprint);
    EXPECT_NE(saved.localEnvelopeFingerprint, locked.localEnvelopeFingerprint);

    // Putting the original bytes back makes the file differ from what this session saved, so the
    // snapshot throws, and it throws again once the file is gone.
    files.put(vaultPath, vault.bytes);
    EXPECT_THROW(store->currentBiometricState(), VaultBiometricError) << "not the session's file";
    files.remove(vaultPath);
    store->lock();
    EXPECT_THROW(store->currentBiometricState(), VaultBiometricError) << "no file";
}

TEST(VaultStoreKeyEnvelopeFingerprintTest, CoversTheKeyMaterialOnly) {
    // The fingerprint is 32 bytes and ignores the payload and both dates. Changing the second,
    // third or fourth constructor argument changes it.
    const VaultEnvelope base(1, QStringLiteral("c2FsdA=="), 600000, CipherText{"d3JhcHBlZA=="},
                             CipherText{"cGF5bG9hZA=="});
    const QByteArray fingerprint = VaultStore::keyEnvelopeFingerprint(base);
    EXPECT_EQ(fingerprint.size(), 32);
    VaultEnvelope dated = base;
    dated.setPayload(CipherText{"b3RoZXI="});
    dated.setModifiedAt(QDateTime::currentDateTimeUtc());
    dated.setExportedAt(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(VaultStore::keyEnvelopeFingerprint(dated), fingerprint);
    for (const VaultEnvelope& changed :
         {VaultEnvelope(1, QStringLiteral("b3RoZXI="), 600000, CipherText{"d3JhcHBlZA=="}, CipherText{}),
          VaultEnvelope(1, QStringLiteral("c2FsdA=="), 700000, CipherText{"d3JhcHBlZA=="}, CipherText{}),
          VaultEnvelope(1, QStringLiteral("c2FsdA=="), 600000, CipherText{"b3RoZXI="}, CipherText{})})
        EXPECT_NE(VaultStore::keyEnvelopeFingerprint(changed), fingerprint);
}

} // namespace
} // namespace hortel::testing
