/*
 * Tests the native item I/O that keeps biometric credentials in a shared VaultBiometricItemMemory
 * store. It covers account naming from the key envelope fingerprint, the mapping of result codes
 * to errors, and the check of enrolment metadata. It also covers the guards of store, retrieve,
 * hasEnrollment and remove. The fixture's enroll and read helpers pass credentials through request
 * tickets, and most tests then count the items left in memory to see which failures delete an item
 * and which keep it. Enrolment-change tests drive the store's generation counter and the finger
 * lists of contexts. A last test reads the process's locked-memory count to check LockedBytes.
 */
#include "BiometricTestSupport.h"

#include "biometric/NativeVaultBiometricSecItemIO.h"
#include "biometric/VaultBiometricError.h"
#include "core/model/ErrorExpectations.h"
#include "foundation/LockedBytes.h"
#include "sync-model/SyncCoding.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace hortel::testing {
namespace {

using Error = VaultBiometricError;
using Memory = VaultBiometricItemMemory;

class NativeVaultBiometricSecItemIOTest : public ::testing::Test {
protected:
    // Stores the identity's credential through an evaluated context.
    void enroll(const VaultBiometricIdentity& identity, const QUuid& enrollment = QUuid::createUuid(),
                const QStringList& fingers = {"right-index-finger"}, std::uint64_t generation = 0) {
        VaultBiometricRequestTicket ticket;
        ticket.deposit(credentialFor(identity));
        io.store(ticket, identity, enrollment, {evaluatedContext(fingers, generation)},
                 VaultBiometricProtectionPolicy::required());
        // A successful store takes the credential out of the ticket.
        EXPECT_FALSE(ticket.hasCredential());
    }

    std::optional<VaultBiometricCredential> read(const VaultBiometricIdentity& identity,
                                                 std::shared_ptr<FingerprintContext> context = evaluatedContext()) {
        VaultBiometricRequestTicket ticket;
        // Errors thrown by retrieve reach the caller. On success the credential is taken from the
        // ticket, and an empty ticket gives nullopt.
        io.retrieve(identity, {std::move(context)}, ticket);
        return ticket.takeCredential();
    }

    std::shared_ptr<Memory> items = std::make_shared<Memory>();
    // The fixture's io has no access group, and any other I/O built in a test shares the same
    // memory store, so counts include every service's items.
    NativeVaultBiometricSecItemIO io{QStringLiteral("de.morvane.hortel.biometric.v1"), std::nullopt, items};
    const VaultBiometricIdentity identity = identityOf("envelope one");
};

TEST_F(NativeVaultBiometricSecItemIOTest, AccountNamesTheKeyEnvelopeOnly) {
    const QString account = NativeVaultBiometricSecItemIO::accountName(identity.keyEnvelopeFingerprint);
    EXPECT_TRUE(SyncCoding::isDigest(account));
    // The account is a digest of a fixed prefix followed by the key envelope fingerprint alone.
    // The grouped query below therefore keeps the same account despite another service, an access
    // group and a vault ID.
    EXPECT_EQ(account, SyncCoding::digest(QByteArray("hortel.biometric.account1") + identity.keyEnvelopeFingerprint));
    EXPECT_NE(account, NativeVaultBiometricSecItemIO::accountName(fingerprintOf("envelope two")));

    const NativeVaultBiometricSecItemIO grouped(QStringLiteral("other.service"), QStringLiteral("TEAM.group"), items);
    VaultBiometricIdentity unlocked = identity;
    unlocked.vaultID = QStringLiteral("ab");
    EXPECT_EQ(grouped.query(unlocked).account, account);
    EXPECT_EQ(grouped.query(unlocked).accessGroup, QStringLiteral("TEAM.group"));
    // Without an access group the query carries none.
    EXPECT_EQ(io.query(identity).accessGroup, std::nullopt);
}

TEST_F(NativeVaultBiometricSecItemIOTest, ResultCodesBecomeErrors) {
    // Zero passes. Every listed code maps to its own error, and codes without a mapping come back
    // as a keychain error holding the same value.
    EXPECT_NO_THROW(NativeVaultBiometricSecItemIO::check(0));
    const std::vector<std::pair<qint32, Error>> cases = {
        {-34018, Error::signingUnavailable()},   {-25308, Error::lockedOut()}, {-25300, Error::notEnrolled()},
        {-25293, Error::authenticationFailed()}, {-128, Error::cancelled()},   {-25299, Error::keychain(-25299)},
        {-108, Error::keychain(-108)},           {-50, Error::keychain(-50)},
    };
    for (const auto& [status, expected] : cases)
        expectError([&] { NativeVaultBiometricSecItemIO::check(status); }, expected, std::to_string(status));
}

TEST_F(NativeVaultBiometricSecItemIOTest, MetadataPresenceByStatusAndAttribute) {
    using Case = VaultBiometricPresence::Case;
    const QByteArray canonical = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    // Only the exact uppercase canonical text is valid. Absence, 35 or 37 characters, lowercase, a
    // wrong separator or non-hex digits all fail.
    const std::vector<std::pair<std::optional<QByteArray>, bool>> attributes = {
        {canonical, true},
        {std::nullopt, false},
        {canonical.left(35), false},
        {canonical + "0", false},
        {canonical.toLower(), false},
        {"0F1E2D3C-4B5A-6978-8796+A5B4C3D2E1F0", false},
        {"ZZZZZZZZ-4B5A-6978-8796-A5B4C3D2E1F0", false},
    };
    for (const auto& [attribute, valid] : attributes) {
        SCOPED_TRACE(attribute.value_or("absent").toStdString());
        EXPECT_EQ(NativeVaultBiometricSecItemIO::validEnrollmentAttributes(attribute), valid);
        // With status zero, the attribute alone decides between present and invalid metadata.
        EXPECT_EQ(NativeVaultBiometricSecItemIO::metadataPresence(0, attribute),
                  VaultBiometricPresence(valid ? Case::present : Case::invalidMetadata));
    }
    // Other statuses decide the case whatever the attribute holds, so a missing item is missing
    // even with a canonical attribute.
    EXPECT_EQ(NativeVaultBiometricSecItemIO::metadataPresence(-25300, canonical),
              VaultBiometricPresence(Case::missing));
    EXPECT_EQ(NativeVaultBiometricSecItemIO::metadataPresence(-25308, std::nullopt),
              VaultBiometricPresence(Case::requiresAuthentication));
    // A status without a case of its own is kept inside the presence value.
    EXPECT_EQ(NativeVaultBiometricSecItemIO::metadataPresence(-34018, canonical),
              VaultBiometricPresence::withStatus(-34018));
}

TEST_F(NativeVaultBiometricSecItemIOTest, StoredCredentialReadsBackAndIsPresent) {
    enroll(identity);
    EXPECT_EQ(read(identity), credentialFor(identity));
    EXPECT_TRUE(io.hasEnrollment(identity, {presenceContext()}));
    // Reading leaves the item in place.
    EXPECT_EQ(items->count(), 1u);
    // A second enrolment replaces the first.
    enroll(identity);
    EXPECT_EQ(items->count(), 1u);
}

// Each case enrolls the identity first and then tries a second store that must fail.
// earlierItemDeleted says whether that failure also removed the first item, and items that are
// kept must still read back the original credential.
TEST_F(NativeVaultBiometricSecItemIOTest, StoreGuards) {
    const auto fresh = [] { return std::make_shared<FingerprintContext>(); };
    struct Case {
        const char* name;
        VaultBiometricProtectionPolicy policy;
        std::shared_ptr<FingerprintContext> context;
        bool depositCredential;
        bool cancelTicket;
        QByteArray credentialFingerprint;
        Error error;
        // Whether the earlier item of the identity is gone afterwards.
        bool earlierItemDeleted;
    };
    // A presence context has no finger match behind it, so storing through it fails as locked out.
    auto unverified = presenceContext();
    VaultBiometricProtectionPolicy synchronizable = VaultBiometricProtectionPolicy::required();
    synchronizable.synchronizable = true;
    const std::vector<Case> cases = {
        {"another policy", synchronizable, evaluatedContext(), true, false, identity.keyEnvelopeFingerprint,
         Error::invalidCredential(), false},
        {"no context", VaultBiometricProtectionPolicy::required(), nullptr, true, false,
         identity.keyEnvelopeFingerprint, Error::invalidCredential(), false},
        {"an interactive context", VaultBiometricProtectionPolicy::required(), fresh(), true, false,
         identity.keyEnvelopeFingerprint, Error::invalidCredential(), false},
        {"no finger matched", VaultBiometricProtectionPolicy::required(), unverified, true, false,
         identity.keyEnvelopeFingerprint, Error::lockedOut(), true},
        {"a cancelled ticket", VaultBiometricProtectionPolicy::required(), evaluatedContext(), true, true,
         identity.keyEnvelopeFingerprint, Error::cancelled(), true},
        {"an empty ticket", VaultBiometricProtectionPolicy::required(), evaluatedContext(), false, false,
         identity.keyEnvelopeFingerprint, Error::invalidCredential(), true},
        {"another key envelope", VaultBiometricProtectionPolicy::required(), evaluatedContext(), true, false,
         fingerprintOf("another"), Error::invalidCredential(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enroll(identity);
        VaultBiometricRequestTicket ticket;
        if (c.depositCredential) {
            // The credential built with 'n' differs from the enrolled one, so reading back the
            // original proves the failed store overwrote nothing.
            VaultBiometricCredential credential = credentialFor(identity, 'n');
            // Only the another-key-envelope case sets a fingerprint that differs from the
            // identity's.
            credential.keyEnvelopeFingerprint = c.credentialFingerprint;
            ticket.deposit(credential);
        }
        if (c.cancelTicket)
            ticket.cancel();
        expectError([&] { io.store(ticket, identity, QUuid::createUuid(), {c.context}, c.policy); }, c.error);
        EXPECT_EQ(items->count(), c.earlierItemDeleted ? 0u : 1u);
        if (!c.earlierItemDeleted) {
            EXPECT_EQ(read(identity), credentialFor(identity));
        }
    }
}

TEST_F(NativeVaultBiometricSecItemIOTest, ReadGuards) {
    enroll(identity);
    const auto invalidated = evaluatedContext();
    invalidated->invalidate();
    struct Case {
        const char* name;
        std::shared_ptr<FingerprintContext> context;
        Error error;
    };
    // None of these context failures deletes the item, as the count after the cancelled read
    // confirms.
    const std::vector<Case> cases = {
        {"no context", nullptr, Error::authenticationFailed()},
        {"an interactive context", std::make_shared<FingerprintContext>(), Error::authenticationFailed()},
        {"no finger matched", presenceContext(), Error::lockedOut()},
        {"an invalidated context", invalidated, Error::cancelled()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectError([&] { read(identity, c.context); }, c.error);
    }
    VaultBiometricRequestTicket cancelled;
    cancelled.cancel();
    expectError([&] { io.retrieve(identity, {evaluatedContext()}, cancelled); }, Error::cancelled(), "cancelled");
    EXPECT_EQ(items->count(), 1u);

    // The service keeps items for one key envelope only, so looking up an identity that was never
    // enrolled fails and also removes the item already stored.
    expectError([&] { read(identityOf("never enrolled")); }, Error::notEnrolled(), "no item");
    EXPECT_EQ(items->count(), 0u) << "the lookup of another envelope dropped the item";
}

TEST_F(NativeVaultBiometricSecItemIOTest, ValueSizeAndFormatChecksLeaveTheItem) {
    const VaultBiometricCredential valid = credentialFor(identity);
    // A longer vault identifier pads a valid value to the size wanted: the coding checks no lengths.
    const auto longer = [&](qsizetype size) {
        VaultBiometricCredential padded = valid;
        // This appends '0' characters equal to the gap between the target and the current encoded
        // size. For a 300-byte encoding and a target of 2048, 1748 zeros are appended.
        padded.vaultID += QString(size - valid.encoded().size(), u'0');
        return padded;
    };
    const auto padded = [&](qsizetype size) { return longer(size).encoded(); };
    const auto put = [&](const QByteArray& value) {
        // This replaces the item directly in memory, skipping store's guards, with a canonical
        // enrolment attribute and an evaluated context.
        items->remove(io.query(identity), std::nullopt);
        ASSERT_EQ(items->add(io.query(identity), value, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", *evaluatedContext()),
                  0);
    };
    // A value of 2048 bytes is still accepted, and one byte more is rejected as an invalid
    // credential.
    put(padded(2048));
    EXPECT_EQ(read(identity), longer(2048));
    put(padded(2049));
    expectError([&] { read(identity); }, Error::invalidCredential(), "2049 bytes");
    put("{\"key\":\"AAAA\"}");
    expectError([&] { read(identity); }, Error::invalidCredential(), "members missing");
    // Neither a size nor a format rejection removed the item.
    EXPECT_EQ(items->count(), 1u);
}

TEST_F(NativeVaultBiometricSecItemIOTest, AContextOfAnEarlierEnrolmentGenerationNeitherAddsNorReads) {
    enroll(identity);
    items->enrollmentChanged();
    EXPECT_EQ(items->count(), 0u) << "a change of the enrolled prints wipes every item";
    // The change moved the generation from 0 to 1.
    ASSERT_EQ(items->enrollmentGeneration(), 1u);

    // A context evaluated at generation 0 is refused for store, while one at generation 1
    // succeeds.
    expectError([&] { enroll(identity, QUuid::createUuid(), {"right-index-finger"}, 0); },
                Error::authenticationFailed(), "added under fingers listed before the change");
    EXPECT_EQ(items->count(), 0u);
    enroll(identity, QUuid::createUuid(), {"right-index-finger"}, 1);
    // Reading with a stale generation is treated as not enrolled.
    expectError([&] { read(identity, evaluatedContext({"right-index-finger"}, 0)); }, Error::notEnrolled(),
                "read with fingers listed before the change");
    // A prompt that did not follow fprintd's enrolments.
    const auto unfollowed = std::make_shared<FingerprintContext>();
    unfollowed->setEnrolledFingers({"right-index-finger"});
    unfollowed->markEvaluated();
    unfollowed->forbidInteraction();
    // A context that lists fingers but never got a generation is refused like a stale one.
    expectError([&] { read(identity, unfollowed); }, Error::notEnrolled(), "read without a generation");
    EXPECT_EQ(read(identity, evaluatedContext({"right-index-finger"}, 1)), credentialFor(identity));
}

TEST_F(NativeVaultBiometricSecItemIOTest, ChangedFingerSetMakesTheItemUnreadableAndWipesIt) {
    enroll(identity, QUuid::createUuid(), {"right-index-finger"});
    const QStringList grown{"left-thumb", "right-index-finger"};
    // The grown list differs from the set stored with the item, so the read fails and deletes it.
    expectError([&] { read(identity, evaluatedContext(grown)); }, Error::notEnrolled(), "read with another set");
    EXPECT_EQ(items->count(), 0u);

    enroll(identity, QUuid::createUuid(), {"right-index-finger"});
    // Presence with a different set answers false and also deletes the item.
    EXPECT_FALSE(io.hasEnrollment(identity, {presenceContext(grown)}));
    EXPECT_EQ(items->count(), 0u);

    // Without the current set the item is kept and needs a finger to be judged.
    enroll(identity);
    auto unknown = std::make_shared<FingerprintContext>();
    unknown->forbidInteraction();
    // A context without enrolled fingers cannot compare sets. Presence throws a keychain error
    // instead and the item stays.
    expectError([&] { io.hasEnrollment(identity, {unknown}); }, Error::keychain(-25308), "no set");
    EXPECT_EQ(items->count(), 1u);
}

TEST_F(NativeVaultBiometricSecItemIOTest, ChangedKeyEnvelopeDropsTheOldItem) {
    enroll(identity);
    // otherService shares the memory store but keeps its items under another service name.
    const NativeVaultBiometricSecItemIO otherService(QStringLiteral("other.service"), std::nullopt, items);
    // Enrolling a second envelope through io replaces the first envelope's item in io's service.
    enroll(identityOf("other service's envelope"));
    EXPECT_EQ(items->count(), 1u) << "the same service keeps one key envelope";
    VaultBiometricRequestTicket ticket;
    ticket.deposit(credentialFor(identity));
    otherService.store(ticket, identity, QUuid::createUuid(), {evaluatedContext()},
                       VaultBiometricProtectionPolicy::required());
    EXPECT_EQ(items->count(), 2u) << "another service's items are its own";

    // A presence check for an unknown envelope deletes io's item but leaves otherService's item in
    // place.
    EXPECT_FALSE(io.hasEnrollment(identityOf("a new envelope"), {presenceContext()}));
    EXPECT_EQ(items->count(), 1u);
    EXPECT_TRUE(otherService.hasEnrollment(identity, {presenceContext()}));
}

TEST_F(NativeVaultBiometricSecItemIOTest, PresenceNeedsANonInteractiveContext) {
    enroll(identity);
    // A missing context and a fresh interactive one both answer false rather than throw.
    EXPECT_FALSE(io.hasEnrollment(identity, {nullptr}));
    EXPECT_FALSE(io.hasEnrollment(identity, {std::make_shared<FingerprintContext>()}));
    EXPECT_TRUE(io.hasEnrollment(identity, {presenceContext()}));
}

TEST_F(NativeVaultBiometricSecItemIOTest, RemovalByEnrolment) {
    const QUuid enrollment = QUuid::createUuid();
    enroll(identity, enrollment);
    // A different enrolment UUID keeps the item, while the matching one or nullopt removes it.
    // Removing from an empty store does not throw.
    io.remove(identity, QUuid::createUuid());
    EXPECT_EQ(items->count(), 1u);
    io.remove(identity, enrollment);
    EXPECT_EQ(items->count(), 0u);
    enroll(identity);
    io.remove(identity, std::nullopt);
    EXPECT_EQ(items->count(), 0u);
    EXPECT_NO_THROW(io.remove(identity, std::nullopt));
}

// The kernel counts locked memory per process.
qint64 lockedKilobytes() {
    // The function returns -1 when the status file cannot be opened or has no VmLck line, and
    // otherwise returns the count in kB.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // MultilineOption lets ^ and $ match at each line of the status file.
    const QRegularExpression line(QStringLiteral("^VmLck:\\s+(\\d+) kB$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

TEST(LockedBytesTest, HoldsTheBytesInLockedPages) {
    // AddressSanitizer turns mlock into a no-op; the other builds show the locked pages.
#ifdef __SANITIZE_ADDRESS__
    const bool countsLocks = false;
#else
    const bool countsLocks = true;
#endif
    // The count is taken before the copy, so a rise shows the copy's pages are locked.
    const qint64 before = lockedKilobytes();
    ASSERT_GE(before, 0);
    {
        std::optional<LockedBytes> locked = LockedBytes::copyOf("secret bytes");
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked->view(), QByteArrayView("secret bytes"));
        if (countsLocks) {
            EXPECT_GT(lockedKilobytes(), before);
        }
        // Moving leaves the source empty. Leaving the block must bring the count back to where it
        // started, once both objects are destroyed.
        LockedBytes moved = std::move(*locked);
        EXPECT_EQ(moved.view(), QByteArrayView("secret bytes"));
        EXPECT_TRUE(locked->view().isEmpty());
    }
    EXPECT_EQ(lockedKilobytes(), before);
}

} // namespace
} // namespace hortel::testing
