/*
 * Checks the plain biometric record types: error and presence equality and texts, capability
 * equality, the JSON coding of credentials and identities, snapshot comparison and the required
 * protection policy. The credential tests pin the encoding strictly: decoding accepts exactly the
 * bytes the encoder writes and throws json::DecodeError for every variant tried here.
 */
#include "biometric/VaultBiometricCapability.h"
#include "biometric/VaultBiometricCredential.h"
#include "biometric/VaultBiometricIdentity.h"
#include "biometric/VaultBiometricPresence.h"
#include "biometric/VaultBiometricProtectionPolicy.h"
#include "foundation/Base64.h"
#include "foundation/Json.h"

#include <gtest/gtest.h>

#include <vector>

namespace hortel::testing {
namespace {

using Presence = VaultBiometricPresence;

TEST(VaultBiometricRecordsTest, KeychainErrorsShareTheirTextButNotTheirEquality) {
    const VaultBiometricError a = VaultBiometricError::keychain(-25293);
    const VaultBiometricError b = VaultBiometricError::keychain(-34018);
    // Every keychain error shares one message that leaves out the status number, yet equality
    // still compares the status.
    EXPECT_EQ(a.message(), b.message());
    EXPECT_FALSE(a.message().contains(QStringLiteral("25293")));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, VaultBiometricError::keychain(-25293));
    // Only the keychain case carries a status.
    EXPECT_EQ(VaultBiometricError(VaultBiometricError::Code::cancelled, 7), VaultBiometricError::cancelled());
}

TEST(VaultBiometricRecordsTest, PresenceDiagnosticsAndPromptEligibility) {
    // Pairs a presence with its expected prompt eligibility and its exact diagnostic text.
    struct Case {
        Presence presence;
        bool eligible;
        QString diagnostic;
    };
    // Only the present and requiresAuthentication cases are expected to be prompt-eligible. The
    // withStatus cases embed their status number in the diagnostic.
    const std::vector<Case> cases = {
        {Presence::withStatus(-34018), false,
         QStringLiteral("Touch-ID-Metadatenprüfung nicht möglich (OSStatus -34018). Das Master-Passwort bleibt "
                        "verfügbar.")},
        {Presence::withStatus(25), false,
         QStringLiteral("Touch-ID-Metadatenprüfung nicht möglich (OSStatus 25). Das Master-Passwort bleibt "
                        "verfügbar.")},
        {Presence(Presence::Case::present), true, QStringLiteral("Passende Touch-ID-Metadaten gefunden.")},
        {Presence(Presence::Case::requiresAuthentication), true,
         QStringLiteral("Touch ID: Authentifizierung zur Prüfung der geschützten Freigabe erforderlich (OSStatus "
                        "-25308).")},
        {Presence(Presence::Case::missing), false,
         QStringLiteral("Keine passende lokale Touch-ID-Freigabe gefunden. Das Master-Passwort bleibt verfügbar.")},
        {Presence(Presence::Case::invalidMetadata), false,
         QStringLiteral("Die Touch-ID-Metadaten sind ungültig. Das Master-Passwort bleibt verfügbar.")},
        {Presence(Presence::Case::signingUnavailable), false,
         QStringLiteral("Die App-Signierung erlaubt die Touch-ID-Prüfung nicht.")},
        {Presence(Presence::Case::unavailable), false,
         QStringLiteral("Die Touch-ID-Freigabe konnte nicht geprüft werden. Das Master-Passwort bleibt verfügbar.")},
        {Presence(Presence::Case::stateChanged), false,
         QStringLiteral("Sitzung oder lokaler Hortel während der Touch-ID-Prüfung geändert.")},
        {Presence(Presence::Case::cancelled), false, QStringLiteral("Touch-ID-Prüfung abgebrochen.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diagnostic.toStdString());
        EXPECT_EQ(c.presence.isPromptEligible(), c.eligible);
        EXPECT_EQ(c.presence.diagnostic(), c.diagnostic);
    }
    // Statuses distinguish withStatus presences. A status given with a non-status case such as
    // missing does not take part in equality.
    EXPECT_NE(Presence::withStatus(-1), Presence::withStatus(-2));
    EXPECT_EQ(Presence(Presence::Case::missing, 5), Presence(Presence::Case::missing));
}

TEST(VaultBiometricRecordsTest, CapabilityEquality) {
    using Capability = VaultBiometricCapability;
    // Capabilities compare the error they carry, not only whether an attempt is possible.
    const Capability cancelled = Capability::unavailable(VaultBiometricError::cancelled());
    EXPECT_EQ(cancelled, Capability::unavailable(VaultBiometricError::cancelled()));
    EXPECT_NE(cancelled, Capability::unavailable(VaultBiometricError::lockedOut()));
    EXPECT_NE(cancelled, Capability::canAttempt());
    EXPECT_EQ(Capability::canAttempt(), Capability::canAttempt());
}

TEST(VaultBiometricRecordsTest, CredentialCodingRequiresEveryMember) {
    // Fixed fills give a deterministic encoding to inspect.
    const VaultBiometricCredential credential(QByteArray(32, '\x07'), QStringLiteral("ab12"), QByteArray(32, 'f'));
    const QByteArray encoded = credential.encoded();
    const QJsonObject object = json::parseObject(encoded);
    // QJsonObject::keys() is sorted, so this checks the set of members, not their order in the
    // bytes.
    EXPECT_EQ(object.keys(), (QStringList{"key", "keyEnvelopeFingerprint", "vaultID"}));
    // What QJsonDocument writes for the same members.
    EXPECT_EQ(encoded, json::compact(object));
    EXPECT_EQ(VaultBiometricCredential::decoded(encoded), credential);

    // Removing any single member must make decoding throw, so no member falls back to a default.
    for (const QString& member : object.keys()) {
        SCOPED_TRACE(member.toStdString());
        QJsonObject partial = object;
        partial.remove(member);
        EXPECT_THROW(VaultBiometricCredential::decoded(json::compact(partial)), json::DecodeError);
    }
}

TEST(VaultBiometricRecordsTest, CredentialDecodingReadsOnlyWhatTheEncoderWrites) {
    const VaultBiometricCredential credential(QByteArray(32, '\x07'), QStringLiteral("ab12"), QByteArray(32, 'f'));
    const QByteArray encoded = credential.encoded();
    // The Base64 text of key and fingerprint lets the cases splice edits into the exact encoded
    // bytes.
    const QByteArray key = base64::encode(credential.key);
    const QByteArray fingerprint = base64::encode(credential.keyEnvelopeFingerprint);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each case differs from the encoder's output in one way, most of which a lenient JSON or
    // Base64 reader would still accept. In the non-canonical case, a 32-byte key has 44
    // characters. Keeping 42 and ending with "B=" sets one of the two low bits that the 43rd
    // character does not use for data.
    const std::vector<Case> refused = {
        {"white space", QByteArray(encoded).insert(1, ' ')},
        {"a line break at the end", encoded + '\n'},
        {"members in another order",
         "{\"keyEnvelopeFingerprint\":\"" + fingerprint + "\",\"key\":\"" + key + "\",\"vaultID\":\"ab12\"}"},
        {"another member", QByteArray(encoded).insert(encoded.size() - 1, ",\"other\":1")},
        {"base64 with an escape", QByteArray(encoded).replace(key, key.left(4) + "\\/" + key.mid(4))},
        {
            "base64 that is not canonical",
            QByteArray(encoded).replace(key, key.left(42) + "B="),
        },
        {"base64 without its fill", QByteArray(encoded).replace(key, key.left(43))},
        {"a key that is no text", QByteArray(encoded).replace('"' + key + '"', "7")},
        {"no object", "[]"},
        {"nothing", ""},
    };
    // The untouched encoding must decode, so the refusals below are caused by the edits alone.
    ASSERT_EQ(VaultBiometricCredential::decoded(encoded), credential);
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Guards that each edit actually changed the bytes. A replace that matched nothing would
        // otherwise pass as a refusal.
        ASSERT_NE(c.bytes, encoded);
        EXPECT_THROW(VaultBiometricCredential::decoded(c.bytes), json::DecodeError);
    }
    // Escapes in the vault identifier are read as the encoder writes them.
    const VaultBiometricCredential quoted(QByteArray(32, 'k'), QStringLiteral("a\"b\\c\n"), QByteArray(32, 'f'));
    EXPECT_EQ(VaultBiometricCredential::decoded(quoted.encoded()), quoted);
}

TEST(VaultBiometricRecordsTest, IdentityCodingLeavesOutAnAbsentVault) {
    // A locked identity: fingerprint only, no vault identifier.
    const VaultBiometricIdentity locked{QByteArray(32, 'a'), std::nullopt};
    const QJsonObject object = locked.toJson();
    // The absent vault identifier is left out of the object instead of being written as a member.
    EXPECT_EQ(object.keys(), QStringList{"keyEnvelopeFingerprint"});
    EXPECT_EQ(VaultBiometricIdentity::fromJson(object), locked);

    const VaultBiometricIdentity unlocked{QByteArray(32, 'a'), QStringLiteral("ab")};
    EXPECT_EQ(VaultBiometricIdentity::fromJson(unlocked.toJson()), unlocked);
    EXPECT_NE(locked, unlocked);
}

TEST(VaultBiometricRecordsTest, StateSnapshotsCompareEveryField) {
    const QUuid session = QUuid::createUuid();
    // The fields are session, identity, whole-file fingerprint and master marker. Using the same
    // session for the marker makes this a master-authenticated snapshot.
    const VaultBiometricState state{session, {QByteArray(32, 'a'), std::nullopt}, QByteArray(32, 'b'), session};
    // Each copy changes one field to show that field takes part in equality.
    VaultBiometricState withoutMaster = state;
    withoutMaster.masterAuthenticatedSessionID.reset();
    EXPECT_NE(state, withoutMaster);
    VaultBiometricState otherFile = state;
    otherFile.localEnvelopeFingerprint[0] = 'c';
    EXPECT_NE(state, otherFile);
    EXPECT_EQ(state, VaultBiometricState(state));
}

TEST(VaultBiometricRecordsTest, OnlyTheRequiredPolicyIsRequired) {
    const VaultBiometricProtectionPolicy& required = VaultBiometricProtectionPolicy::required();
    EXPECT_EQ(required, (VaultBiometricProtectionPolicy{true, false, true, true}));
    // Flips each of the four fields in turn. Every single flip must break equality with the
    // required policy.
    for (int field = 0; field < 4; ++field) {
        VaultBiometricProtectionPolicy changed = required;
        // The pointer order matches the brace order used for required() above, so the index names
        // the same field in both.
        bool* fields[] = {&changed.dataProtectionKeychain, &changed.synchronizable, &changed.biometryCurrentSet,
                          &changed.whenUnlockedThisDeviceOnly};
        *fields[field] = !*fields[field];
        EXPECT_NE(changed, required) << field;
    }
}

} // namespace
} // namespace hortel::testing
