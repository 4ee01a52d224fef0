/*
 * Tests the biometric unlock service against scripted doubles. It covers capability checks,
 * enrolment, unlock, removal and presence lookups, each run as a QCoro task observed until it is
 * done. BiometricVault supplies a vault key, its derived identifier and a state snapshot. Tests
 * change that snapshot between calls, or while the scripted prompt or keychain is held, to
 * simulate changes during a request. Throughout, the tests expect that no request remains once a
 * task ends and that the keychain is left untouched when a request stops after its prompt.
 */
#include "core/model/ErrorExpectations.h"
#include "support/BiometricDoubles.h"
#include "support/BiometricPrinting.h"
#include "support/TaskOutcome.h"

#include "biometric/NativeBiometricEntitlements.h"
#include "biometric/VaultBiometricError.h"
#include "config/VaultProductConfiguration.h"
#include "foundation/SymmetricKey.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"

#include <QCryptographicHash>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace hortel::testing {
namespace {

using Error = VaultBiometricError;
using Case = VaultBiometricPresence::Case;

// A vault with its key, and the snapshot a store would give for it; the test changes the snapshot at will.
struct BiometricVault {
    // One session serves as both the session ID and the master marker, so the starting snapshot is
    // a master-authenticated session. The SHA-256 hashes of fixed text give 32-byte fingerprints.
    BiometricVault() {
        const QUuid session = QUuid::createUuid();
        state = VaultBiometricState{session,
                                    {QCryptographicHash::hash("key envelope", QCryptographicHash::Sha256), vaultID},
                                    QCryptographicHash::hash("whole file", QCryptographicHash::Sha256),
                                    session};
    }

    // The callable reads the fields on each call, not at creation. That lets a test change the
    // state after a request has started. A set stateFailure is thrown instead of returning the
    // state.
    VaultBiometricUnlock::CurrentState snapshot() {
        return [this] {
            if (stateFailure)
                throw *stateFailure;
            return state;
        };
    }
    // Like snapshot(), the key is read only when the service calls the provider.
    VaultBiometricUnlock::KeyProvider provider() {
        return [this] { return providedKey; };
    }

    // Runs the event loop until the task ends.
    template <typename T> std::shared_ptr<TaskOutcome<T>> finish(QCoro::Task<T> task) {
        // observe() records the result. qWaitFor then runs the event loop for up to 5000 ms until
        // the outcome is marked done.
        auto outcome = observe(std::move(task));
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 5000));
        return outcome;
    }

    // The key stored for this vault, as an enrolment leaves it.
    void storeItem() {
        // Each stored item gets a fresh enrolment UUID. insert_or_assign replaces any earlier item
        // under the same fingerprint.
        script.items.insert_or_assign(
            state.identity.keyEnvelopeFingerprint,
            ScriptedBiometrics::Item{
                VaultBiometricCredential(key.rawBytes(), vaultID, state.identity.keyEnvelopeFingerprint),
                QUuid::createUuid()});
    }

    ScriptedBiometrics script;
    // Members initialise in declaration order, so key must come before vaultID, which is derived
    // from it.
    const SymmetricKey key = SymmetricKey::random();
    const QString vaultID = SyncCommitCodec::vaultID(key);
    VaultBiometricState state;
    std::optional<Error> stateFailure;
    // Defaults to the vault's own key, so enrolment succeeds unless a test changes it.
    std::optional<QByteArray> providedKey = key.rawBytes();
};

// Inheriting BiometricVault lets TEST_F bodies use the vault members and helpers directly.
class VaultBiometricUnlockTest : public ::testing::Test, public BiometricVault {};

// --- Frame ---

TEST_F(VaultBiometricUnlockTest, VaultIdentifierIsTheSynchronisationOne) {
    const QString id = VaultBiometricUnlock::vaultID(key.rawBytes());
    EXPECT_EQ(id, SyncCommitCodec::vaultID(key));
    EXPECT_TRUE(SyncCoding::isDigest(id));
    // A 31-byte prefix of the key must give a different identifier.
    EXPECT_NE(VaultBiometricUnlock::vaultID(key.rawBytes().left(31)), id);
}

TEST_F(VaultBiometricUnlockTest, CapabilityMakesOnePromptAndInvalidatesIt) {
    struct Row {
        const char* name;
        bool signing;
        std::optional<Error> unavailable;
        bool foreign;
        VaultBiometricCapability expected;
        int prompts;
    };
    // When signing is refused, no prompt is made. In every other row, one authentication and one
    // invalidation are counted, even when the capability turns out unavailable.
    const std::vector<Row> rows = {
        {"signing refused", false, std::nullopt, false,
         VaultBiometricCapability::unavailable(Error::signingUnavailable()), 0},
        {"available", true, std::nullopt, false, VaultBiometricCapability::canAttempt(), 1},
        {"no finger", true, Error::notEnrolled(), false, VaultBiometricCapability::unavailable(Error::notEnrolled()),
         1},
        {"a foreign failure", true, std::nullopt, true,
         VaultBiometricCapability::unavailable(Error::hardwareUnavailable()), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh doubles per row, so the counters start at zero.
        ScriptedBiometrics fresh;
        fresh.signing = row.signing;
        fresh.unavailable = row.unavailable;
        fresh.foreignAvailabilityFailure = row.foreign;
        const auto answered = finish(fresh.service->capability());
        EXPECT_EQ(answered->value, row.expected);
        EXPECT_EQ(fresh.authentications, row.prompts);
        EXPECT_EQ(fresh.invalidations, row.prompts);
        EXPECT_FALSE(fresh.service->hasRequest());
    }
}

TEST_F(VaultBiometricUnlockTest, ASecondRequestCancelsTheFirstWithoutLosingItsOwnFields) {
    storeItem();
    // Holding verification keeps the first request waiting at its prompt until
    // answerVerifications.
    script.holdVerify = true;
    const auto first = observe(script.service->unlock(snapshot()));
    ASSERT_EQ(script.waitingVerifications(), 1);
    const auto second = observe(script.service->unlock(snapshot()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done; }, 5000));
    EXPECT_EQ(errorOf<Error>(*first), Error::cancelled());
    EXPECT_TRUE(script.service->hasRequest()) << "the second request keeps its fields";
    EXPECT_EQ(script.keychainCalls, QStringList()) << "the cancelled request read nothing";

    // This releases the second request's prompt. The second request then reads the stored key.
    script.answerVerifications();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->done; }, 5000));
    EXPECT_EQ(errorOf<Error>(*second), std::nullopt);
    EXPECT_EQ(second->value, key.rawBytes());
    EXPECT_FALSE(script.service->hasRequest());
}

TEST_F(VaultBiometricUnlockTest, ASnapshotThatChangesDuringThePromptStopsTheRequest) {
    storeItem();
    struct Row {
        const char* name;
        std::function<void(BiometricVault&)> change;
        Error error;
    };
    // Each row changes one thing while the prompt is held. Any difference in the snapshot counts,
    // even only the master marker.
    const std::vector<Row> rows = {
        {"the master marker only", [](BiometricVault& t) { t.state.masterAuthenticatedSessionID.reset(); },
         Error::stateChanged()},
        {"another session", [](BiometricVault& t) { t.state.sessionID = QUuid::createUuid(); }, Error::stateChanged()},
        {"another file", [](BiometricVault& t) { t.state.localEnvelopeFingerprint[0] = 'x'; }, Error::stateChanged()},
        {"the snapshot's own error", [](BiometricVault& t) { t.stateFailure = Error::cancelled(); },
         Error::cancelled()},
    };
    script.holdVerify = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Script and state are shared across rows, so each row restores the state afterwards.
        const VaultBiometricState before = state;
        const auto unlocking = observe(script.service->unlock(snapshot()));
        ASSERT_EQ(script.waitingVerifications(), 1);
        row.change(*this);
        script.answerVerifications();
        ASSERT_TRUE(QTest::qWaitFor([&] { return unlocking->done; }, 5000));
        EXPECT_EQ(errorOf<Error>(*unlocking), row.error);
        // The request stops after the prompt but before any keychain call.
        EXPECT_EQ(script.keychainCalls, QStringList());
        EXPECT_FALSE(script.service->hasRequest());
        state = before;
        stateFailure.reset();
    }
}

TEST_F(VaultBiometricUnlockTest, RequestFailingBeforeThePromptLeavesNoRequest) {
    struct Row {
        const char* name;
        std::function<void(BiometricVault&)> arrange;
        Error error;
        int prompts;
    };
    // Malformed fingerprints and refused signing fail before any prompt is counted. The missing
    // reader fails after one authentication and one invalidation are counted.
    const std::vector<Row> rows = {
        {"signing refused", [](BiometricVault& t) { t.script.signing = false; }, Error::signingUnavailable(), 0},
        {"a short key-envelope fingerprint", [](BiometricVault& t) { t.state.identity.keyEnvelopeFingerprint.chop(1); },
         Error::invalidCredential(), 0},
        {"a long file fingerprint", [](BiometricVault& t) { t.state.localEnvelopeFingerprint.append('x'); },
         Error::invalidCredential(), 0},
        {"no reader", [](BiometricVault& t) { t.script.unavailable = Error::hardwareUnavailable(); },
         Error::hardwareUnavailable(), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh vault per row keeps the prompt counters and scripted failures separate.
        BiometricVault fresh;
        row.arrange(fresh);
        const auto unlocking = fresh.finish(fresh.script.service->unlock(fresh.snapshot()));
        EXPECT_EQ(errorOf<Error>(*unlocking), row.error);
        EXPECT_EQ(fresh.script.authentications, row.prompts);
        EXPECT_EQ(fresh.script.invalidations, row.prompts);
        EXPECT_FALSE(fresh.script.service->hasRequest());
        // No row records a prompt reason, including the reader row that counted an authentication.
        EXPECT_TRUE(fresh.script.reasons.isEmpty());
    }
}

TEST_F(VaultBiometricUnlockTest, AServiceGoneDuringThePromptEndsAsCancelled) {
    storeItem();
    script.holdVerify = true;
    std::weak_ptr<VaultBiometricUnlock> service = script.service;
    const auto unlocking = observe(script.service->unlock(snapshot()));
    // Dropping the only shared owner destroys the service while its prompt is still held. The
    // expired weak pointer confirms it.
    script.service.reset();
    ASSERT_TRUE(service.expired());
    script.answerVerifications();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unlocking->done; }, 5000));
    // The pending task then ends as cancelled instead of continuing.
    EXPECT_EQ(errorOf<Error>(*unlocking), Error::cancelled());
    EXPECT_EQ(script.keychainCalls, QStringList());
}

TEST(NativeBiometricEntitlementsTest, SigningPrecheck) {
    const QString application = QStringLiteral("TEAM123456.de.example.app");
    const QVariantMap own{{"com.apple.application-identifier", application},
                          {"keychain-access-groups", QStringList{application}}};
    struct Row {
        const char* name;
        QVariantMap entitlements;
        std::optional<QString> group;
        bool permitted;
    };
    // Per the rows, the application identifier must be present and non-empty. When a group is
    // asked for, the groups must be exactly that one application identifier. When no group is
    // asked for, unreadable groups are accepted.
    const std::vector<Row> rows = {
        {"own group", own, application, true},
        {"no group asked", own, std::nullopt, true},
        {"no group asked, groups unreadable",
         {{"com.apple.application-identifier", application}, {"keychain-access-groups", 7}},
         std::nullopt,
         true},
        {"two groups",
         {{"com.apple.application-identifier", application},
          {"keychain-access-groups", QStringList{application, "TEAM123456.other"}}},
         application,
         false},
        {"a group that is not the application",
         {{"com.apple.application-identifier", application},
          {"keychain-access-groups", QStringList{"TEAM123456.other"}}},
         QStringLiteral("TEAM123456.other"),
         false},
        {"no application identifier", {{"keychain-access-groups", QStringList{application}}}, std::nullopt, false},
        {"an empty application identifier", {{"com.apple.application-identifier", QString()}}, std::nullopt, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NativeBiometricEntitlements::permit(row.entitlements, row.group), row.permitted) << row.name;

    // This build may use the item of the products it is made for.
    for (const VaultProductConfiguration* product :
         {&VaultProductConfiguration::morvane(), &VaultProductConfiguration::morvaneStarter()})
        EXPECT_TRUE(
            NativeBiometricEntitlements::permit(NativeBiometricEntitlements::current(), product->keychainAccessGroup()))
            << product->bundleIdentifier().toStdString();
}

// --- Enrolment ---

TEST_F(VaultBiometricUnlockTest, EnrolmentStoresTheKeyAfterThePrompt) {
    // Enrolment prompts with the enrolment reason, then reads the key from the provider and stores
    // it.
    const auto enrolling = finish(script.service->enroll(snapshot(), provider()));
    EXPECT_EQ(errorOf<Error>(*enrolling), std::nullopt);
    EXPECT_EQ(script.reasons, QStringList{VaultBiometricUnlock::enrollmentReason});
    ASSERT_TRUE(script.items.contains(state.identity.keyEnvelopeFingerprint));
    EXPECT_EQ(script.items.at(state.identity.keyEnvelopeFingerprint).credential,
              VaultBiometricCredential(key.rawBytes(), vaultID, state.identity.keyEnvelopeFingerprint));
    EXPECT_FALSE(script.service->hasRequest());
}

TEST_F(VaultBiometricUnlockTest, EnrolmentNeedsAMasterPasswordSession) {
    struct Row {
        const char* name;
        std::function<void(VaultBiometricState&)> change;
    };
    // Each row breaks one precondition. The marker must be this session's, and the vault
    // identifier must be present and non-empty.
    const std::vector<Row> rows = {
        {"opened by Touch ID", [](VaultBiometricState& s) { s.masterAuthenticatedSessionID.reset(); }},
        {"another session's marker",
         [](VaultBiometricState& s) { s.masterAuthenticatedSessionID = QUuid::createUuid(); }},
        {"no vault identifier", [](VaultBiometricState& s) { s.identity.vaultID.reset(); }},
        {"an empty vault identifier", [](VaultBiometricState& s) { s.identity.vaultID = QString(); }},
    };
    // Each row starts again from the master-authenticated snapshot.
    const VaultBiometricState original = state;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state = original;
        row.change(state);
        const auto enrolling = finish(script.service->enroll(snapshot(), provider()));
        EXPECT_EQ(errorOf<Error>(*enrolling), Error::masterAuthenticationRequired());
    }
    // All four refusals happen before any prompt.
    EXPECT_EQ(script.authentications, 0) << "no prompt";
}

TEST_F(VaultBiometricUnlockTest, EnrolmentRefusesKeysThatDoNotFitAfterThePrompt) {
    // The key is read after the prompt, so these refusals each come after one prompt.
    const std::vector<std::pair<const char*, std::optional<QByteArray>>> keys = {
        {"no key", std::nullopt},
        {"31 bytes", key.rawBytes().left(31)},
        {"another vault's key", SymmetricKey::random().rawBytes()},
    };
    for (const auto& [name, offered] : keys) {
        SCOPED_TRACE(name);
        providedKey = offered;
        const auto enrolling = finish(script.service->enroll(snapshot(), provider()));
        EXPECT_EQ(errorOf<Error>(*enrolling), Error::invalidCredential());
    }
    // One prompt reason per row, three rows.
    EXPECT_EQ(script.reasons.size(), 3);
    EXPECT_EQ(script.keychainCalls, QStringList()) << "nothing written, nothing removed";
}

TEST_F(VaultBiometricUnlockTest, FailedStorePhaseRemovesThisEnrolmentsItem) {
    struct Row {
        const char* name;
        std::optional<Error> storeFailure;
        std::optional<Error> removeFailure;
        bool changeAfterStore;
        Error thrown;
        bool itemLeft;
    };
    // When the store fails, its error is what is thrown, even when the cleanup removal fails as
    // well. In the last row the store succeeds, but the snapshot changes before the store's result
    // is used.
    const std::vector<Row> rows = {
        {"the store fails", Error::keychain(-61), std::nullopt, false, Error::keychain(-61), false},
        {"the store and the removal fail", Error::keychain(-61), Error::keychain(-4), false, Error::keychain(-61),
         false},
        {"the snapshot changes during the store", std::nullopt, std::nullopt, true, Error::stateChanged(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BiometricVault fresh;
        fresh.script.storeFailure = row.storeFailure;
        fresh.script.removeFailure = row.removeFailure;
        // Holding the keychain pauses the store call so the snapshot can change in the middle of
        // it.
        fresh.script.holdKeychain = row.changeAfterStore;
        const auto enrolling = observe(fresh.script.service->enroll(fresh.snapshot(), fresh.provider()));
        if (row.changeAfterStore) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.script.heldKeychainCalls() == 1; }, 5000));
            fresh.state.localEnvelopeFingerprint[0] = 'x';
            // Turning the hold off before releasing lets the following removal run without being
            // held.
            fresh.script.holdKeychain = false;
            fresh.script.releaseKeychain();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return enrolling->done; }, 5000));
        EXPECT_EQ(errorOf<Error>(*enrolling), row.thrown);
        // Exactly two calls: the store, then a removal addressed by the enrolment's UUID, so it
        // targets only this enrolment's item.
        ASSERT_EQ(fresh.script.keychainCalls.size(), 2);
        EXPECT_EQ(fresh.script.keychainCalls.at(0), QStringLiteral("store"));
        EXPECT_TRUE(fresh.script.keychainCalls.at(1).startsWith(QStringLiteral("remove {"))) << "by its enrolment";
        EXPECT_EQ(fresh.script.items.contains(fresh.state.identity.keyEnvelopeFingerprint), row.itemLeft);
        EXPECT_FALSE(fresh.script.service->hasRequest());
    }
}

// --- Unlock ---

TEST_F(VaultBiometricUnlockTest, UnlockReturnsTheKeyOfThisVault) {
    storeItem();
    // Unlock still succeeds without a vault identifier or master marker, so it does not need an
    // open vault.
    state.identity.vaultID.reset(); // as while locked
    state.masterAuthenticatedSessionID.reset();
    const auto unlocking = finish(script.service->unlock(snapshot()));
    EXPECT_EQ(errorOf<Error>(*unlocking), std::nullopt);
    EXPECT_EQ(unlocking->value, key.rawBytes());
    EXPECT_EQ(script.reasons, QStringList{VaultBiometricUnlock::unlockReason});
    EXPECT_EQ(script.keychainCalls, QStringList{"retrieve"});
    EXPECT_FALSE(script.service->hasRequest());
}

TEST_F(VaultBiometricUnlockTest, UnlockRefusesACredentialThatDoesNotFit) {
    const SymmetricKey other = SymmetricKey::random();
    struct Row {
        const char* name;
        VaultBiometricCredential stored;
        std::optional<QString> identityVault;
    };
    const QByteArray fingerprint = state.identity.keyEnvelopeFingerprint;
    // Each stored credential fails in one way. The last row is consistent in itself but belongs to
    // another vault than the open one.
    const std::vector<Row> rows = {
        {"a key of 31 bytes", VaultBiometricCredential(key.rawBytes().left(31), vaultID, fingerprint), std::nullopt},
        {"another key envelope",
         VaultBiometricCredential(key.rawBytes(), vaultID, QCryptographicHash::hash("x", QCryptographicHash::Sha256)),
         std::nullopt},
        {"a vault identifier that is not the key's", VaultBiometricCredential(other.rawBytes(), vaultID, fingerprint),
         std::nullopt},
        {"another vault than the open one",
         VaultBiometricCredential(other.rawBytes(), SyncCommitCodec::vaultID(other), fingerprint), vaultID},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row replaces the stored item under the same fingerprint.
        script.items.insert_or_assign(fingerprint, ScriptedBiometrics::Item{row.stored, QUuid::createUuid()});
        // Only the last row sets an open vault to compare against.
        state.identity.vaultID = row.identityVault;
        const auto unlocking = finish(script.service->unlock(snapshot()));
        EXPECT_EQ(errorOf<Error>(*unlocking), Error::invalidCredential());
        EXPECT_FALSE(unlocking->value);
    }
}

TEST_F(VaultBiometricUnlockTest, PromptAndReadErrorsPassThrough) {
    storeItem();
    // Verification errors come back unchanged, and after such a refusal nothing is read.
    for (const Error& error : {Error::authenticationFailed(), Error::lockedOut(), Error::cancelled()}) {
        script.verifyAnswer = error;
        EXPECT_EQ(errorOf<Error>(*finish(script.service->unlock(snapshot()))), error);
    }
    EXPECT_EQ(script.keychainCalls, QStringList()) << "a refused finger reads nothing";
    script.verifyAnswer.reset();
    script.retrieveFailure = Error::keychain(-25293);
    EXPECT_EQ(errorOf<Error>(*finish(script.service->unlock(snapshot()))), Error::keychain(-25293));
    script.retrieveFailure.reset();
    script.items.clear();
    // An empty store reads as notEnrolled.
    EXPECT_EQ(errorOf<Error>(*finish(script.service->unlock(snapshot()))), Error::notEnrolled());
}

// --- Removal and presence ---

TEST_F(VaultBiometricUnlockTest, RemovalCancelsTheRequestAndNeedsSigning) {
    storeItem();
    script.holdVerify = true;
    const auto unlocking = observe(script.service->unlock(snapshot()));
    // Removal is refused for signing, yet it has already cancelled the pending unlock. The stored
    // item stays.
    script.signing = false;
    EXPECT_EQ(errorOf<Error>(*finish(script.service->disable(state.identity))), Error::signingUnavailable());
    EXPECT_FALSE(script.service->hasRequest());
    ASSERT_TRUE(QTest::qWaitFor([&] { return unlocking->done; }, 5000));
    EXPECT_EQ(errorOf<Error>(*unlocking), Error::cancelled());
    EXPECT_TRUE(script.items.contains(state.identity.keyEnvelopeFingerprint));

    script.signing = true;
    EXPECT_EQ(errorOf<Error>(*finish(script.service->disable(state.identity))), std::nullopt);
    EXPECT_FALSE(script.items.contains(state.identity.keyEnvelopeFingerprint));
    // Only the successful removal reached the keychain, and it removes all items rather than one
    // enrolment.
    EXPECT_EQ(script.keychainCalls, QStringList{"remove all"});
}

TEST_F(VaultBiometricUnlockTest, PresenceMapping) {
    struct Row {
        const char* name;
        std::function<void(BiometricVault&)> arrange;
        VaultBiometricPresence expected;
    };
    // Builds an arrange step that makes the presence lookup fail with the given error.
    const auto failing = [](Error error) { return [error](BiometricVault& t) { t.script.presenceFailure = error; }; };
    // Only the keychain status in the "needs a finger" row maps to requiresAuthentication. Other
    // statuses are kept as withStatus. A failing snapshot or a short fingerprint maps to
    // stateChanged, while a lookup failing with stateChanged maps to unavailable.
    const std::vector<Row> rows = {
        {"an item", [](BiometricVault& t) { t.storeItem(); }, VaultBiometricPresence(Case::present)},
        {"no item", [](BiometricVault&) {}, VaultBiometricPresence(Case::missing)},
        {"signing refused", [](BiometricVault& t) { t.script.signing = false; },
         VaultBiometricPresence(Case::signingUnavailable)},
        {"the snapshot fails", [](BiometricVault& t) { t.stateFailure = Error::stateChanged(); },
         VaultBiometricPresence(Case::stateChanged)},
        {"a short fingerprint", [](BiometricVault& t) { t.state.identity.keyEnvelopeFingerprint.chop(1); },
         VaultBiometricPresence(Case::stateChanged)},
        {"needs a finger", failing(Error::keychain(-25308)), VaultBiometricPresence(Case::requiresAuthentication)},
        {"another status", failing(Error::keychain(-34018)), VaultBiometricPresence::withStatus(-34018)},
        {"signing refused by the item", failing(Error::signingUnavailable()),
         VaultBiometricPresence(Case::signingUnavailable)},
        {"not enrolled", failing(Error::notEnrolled()), VaultBiometricPresence(Case::missing)},
        {"cancelled", failing(Error::cancelled()), VaultBiometricPresence(Case::cancelled)},
        {"bad metadata", failing(Error::invalidCredential()), VaultBiometricPresence(Case::invalidMetadata)},
        {"no reader", failing(Error::hardwareUnavailable()), VaultBiometricPresence(Case::unavailable)},
        {"locked out", failing(Error::lockedOut()), VaultBiometricPresence(Case::unavailable)},
        {"a failed finger", failing(Error::authenticationFailed()), VaultBiometricPresence(Case::unavailable)},
        {"a master marker", failing(Error::masterAuthenticationRequired()), VaultBiometricPresence(Case::unavailable)},
        {"a changed state", failing(Error::stateChanged()), VaultBiometricPresence(Case::unavailable)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BiometricVault fresh;
        row.arrange(fresh);
        const auto checking = fresh.finish(fresh.script.service->enrollmentPresence(fresh.snapshot()));
        EXPECT_EQ(checking->value, row.expected);
        EXPECT_EQ(fresh.script.authentications, 0) << "no prompt";
        // hasEnrollment must be true exactly when the presence is present.
        EXPECT_EQ(*fresh.finish(fresh.script.service->hasEnrollment(fresh.snapshot()))->value,
                  row.expected.value() == Case::present);
    }
}

TEST_F(VaultBiometricUnlockTest, PresenceOfASnapshotThatChangedDuringTheCheckIsStateChanged) {
    storeItem();
    // Holding the keychain lets the session change while the lookup is in flight.
    script.holdKeychain = true;
    const auto checking = observe(script.service->enrollmentPresence(snapshot()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.heldKeychainCalls() == 1; }, 5000));
    state.sessionID = QUuid::createUuid();
    script.releaseKeychain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checking->done; }, 5000));
    // Because the snapshot changed during the check, the result is stateChanged rather than
    // present.
    EXPECT_EQ(checking->value, VaultBiometricPresence(Case::stateChanged)) << "even though the item was found";
}

} // namespace
} // namespace hortel::testing
