/*
 * Tests that VaultEnvelopeValidation accepts a backup envelope only inside its stated limits. Each
 * test starts from a freshly sealed sample envelope under a random key. It changes one member at a
 * time with with() or without(), or feeds raw bytes, and expects every rejection to be
 * HortelError::invalidBackup(). The limits checked are the KDF iteration range, base64 salt and
 * box sizes, date ranges and the overall file size. validate() is also checked directly on
 * envelopes built in code.
 */
#include "model/VaultEnvelopeValidation.h"
#include "core/model/EnvelopeSamples.h"
#include "core/model/ErrorExpectations.h"
#include "foundation/Json.h"
#include "model/HortelError.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

namespace hortel {
namespace {

using testing::base64Text;
using testing::expectError;
using testing::randomBox;

// The text with the lowest spare bit of its last character set: decodes leniently to the same bytes.
QString withSpareBitSet(QString text) {
    // Index in this string is the base64 sextet value, so OR-ing the index with 1 sets the lowest
    // bit that the character carries.
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    // Precondition: the text holds at least one non-'=' character, or the loop below runs off the
    // front.
    qsizetype last = text.size() - 1;
    while (text[last] == u'=')
        --last;
    // A canonical encoding leaves the spare bits of the last data character zero, so its index is
    // even and OR 1 changes the character without changing the decoded bytes under a lenient
    // decoder.
    text[last] = alphabet[alphabet.indexOf(text[last]) | 1];
    return text;
}

// Builds a box object whose only member is "combined", letting a test put a value of any JSON type
// there.
QJsonObject box(const QJsonValue& combined) {
    return QJsonObject{{QStringLiteral("combined"), combined}};
}

// Fixture holding one valid envelope in JSON form; with() and without() copy it, so cases never
// affect each other.
class EnvelopeValidation : public ::testing::Test {
protected:
    const SymmetricKey vaultKey_ = SymmetricKey::random();
    const QJsonObject valid_ = testing::sampleEnvelope(vaultKey_).toJson();

    // Adds or overwrites one top-level member on a copy of the valid envelope.
    QJsonObject with(const QString& key, const QJsonValue& value) const {
        QJsonObject object = valid_;
        object.insert(key, value);
        return object;
    }
    // Removes one top-level member from a copy; removing an absent key leaves the copy equal to
    // the valid envelope.
    QJsonObject without(const QString& key) const {
        QJsonObject object = valid_;
        object.remove(key);
        return object;
    }
};

// Both ends of 600,000 to 1,000,000 pass and come back as the same unsigned value.
TEST_F(EnvelopeValidation, KdfIterationsAcceptsOnlyTheAllowedRange) {
    EXPECT_EQ(VaultEnvelopeValidation::kdfIterations(600'000), 600'000u);
    EXPECT_EQ(VaultEnvelopeValidation::kdfIterations(1'000'000), 1'000'000u);
    // 1<<32 plus 600,000 would narrow to exactly 600,000 if cut to 32 bits, so rejecting it shows
    // the full 64-bit value is range-checked.
    for (const qint64 count : {qint64(599'999), qint64(1'000'001), qint64(0), qint64(-1), qint64(1) << 32,
                               (qint64(1) << 32) + 600'000, std::numeric_limits<qint64>::min()})
        expectError([&] { VaultEnvelopeValidation::kdfIterations(count); }, HortelError::invalidBackup(),
                    std::to_string(count));
}

// Every case differs from the valid envelope in a single member, so its rejection is owed to that
// member alone.
TEST_F(EnvelopeValidation, RejectsEveryMalformedEnvelopeAsInvalidBackup) {
    const QString salt = valid_[QStringLiteral("salt")].toString();
    const QString wrapped = valid_[QStringLiteral("wrappedVaultKey")][QStringLiteral("combined")].toString();
    // A 32-byte salt encodes to 44 characters with one '=' fill, so left(43) drops only the fill
    // and the last data character has spare bits.
    ASSERT_EQ(salt.size(), 44);
    ASSERT_TRUE(salt.endsWith(u'=') && !salt.endsWith(QStringLiteral("==")));

    // Size cases sit one byte outside the accepted bounds: a 60-byte wrapped key, and payloads
    // from 28 to 8,388,636 bytes.
    const std::pair<const char*, QJsonObject> cases[] = {
        {"format 2", with("format", 2)},
        {"format 0", with("format", 0)},
        {"format as text", with("format", "1")},
        {"format fractional", with("format", 1.5)},
        {"format missing", without("format")},
        {"format null", with("format", QJsonValue::Null)},
        {"iterations 599999", with("iterations", 599'999)},
        {"iterations 1000001", with("iterations", 1'000'001)},
        {"iterations beyond 32 bits", with("iterations", qint64(1) << 33)},
        {"iterations as text", with("iterations", "600000")},
        {"iterations huge", with("iterations", 1e300)},
        {"iterations missing", without("iterations")},
        {"salt without fill", with("salt", salt.left(43))},
        {"salt with line break", with("salt", salt + u'\n')},
        {"salt with space", with("salt", salt.left(20) + u' ' + salt.mid(21))},
        {"salt of 33 bytes", with("salt", base64Text(randomData(33)))},
        {"salt of 31 bytes", with("salt", base64Text(randomData(31)))},
        {"salt with spare bits", with("salt", withSpareBitSet(salt))},
        {"salt url alphabet", with("salt", base64Text(QByteArray(32, char(0xfb))).replace(u'+', u'-'))},
        {"salt non-ASCII", with("salt", salt.left(42) + QStringLiteral("ä="))},
        {"salt as number", with("salt", 5)},
        {"salt missing", without("salt")},
        {"wrapped key of 59 bytes", with("wrappedVaultKey", randomBox(59).toJson())},
        {"wrapped key of 61 bytes", with("wrappedVaultKey", randomBox(61).toJson())},
        {"wrapped key with spare bits", with("wrappedVaultKey", box(withSpareBitSet(base64Text(randomData(59)))))},
        {"wrapped key as text", with("wrappedVaultKey", wrapped)},
        {"wrapped key without combined", with("wrappedVaultKey", QJsonObject{{"Combined", wrapped}})},
        {"wrapped key combined number", with("wrappedVaultKey", box(60))},
        {"wrapped key missing", without("wrappedVaultKey")},
        {"payload of 27 bytes", with("payload", randomBox(27).toJson())},
        {"payload of 0 bytes", with("payload", box(""))},
        {"payload of 8388637 bytes", with("payload", randomBox(8'388'637).toJson())},
        {"payload as array", with("payload", QJsonArray{wrapped})},
        {"payload missing", without("payload")},
        {"date without zone", with("exportedAt", "2024-05-01T12:30:00")},
        {"date not a date", with("modifiedAt", "yesterday")},
        {"date as number", with("modifiedAt", 1714566600)},
        {"date past year 9999 in UTC", with("exportedAt", "9999-12-31T23:30:00-01:00")},
        {"date before year 1 in UTC", with("modifiedAt", "0001-01-01T00:30:00+01:00")},
    };
    // The case name goes with each failure message, so a failing case can be told from the others.
    for (const auto& [name, object] : cases)
        expectError([&] { VaultEnvelopeValidation::decode(json::compact(object)); }, HortelError::invalidBackup(),
                    name);
}

TEST_F(EnvelopeValidation, RejectsBytesThatAreNotAnEnvelopeObject) {
    // Covers empty input, JSON that is not an object, a truncated object, an object missing most
    // members, and a valid envelope followed by trailing garbage.
    const QByteArray inputs[] = {"", "null", "[]", "\"text\"", "{", "{\"format\":1}", json::compact(valid_) + "x"};
    for (const QByteArray& input : inputs)
        expectError([&] { VaultEnvelopeValidation::decode(input); }, HortelError::invalidBackup(),
                    input.left(40).toStdString());
}

// The inclusive bounds pass, pretty layout is read like compact, and members the format does not
// define are ignored.
TEST_F(EnvelopeValidation, AcceptsTheBoundsAndIgnoresWhatItDoesNotDefine) {
    QJsonObject extraInBox = valid_[QStringLiteral("payload")].toObject();
    extraInBox.insert(QStringLiteral("nonce"), 12);
    const std::pair<const char*, QJsonObject> cases[] = {
        {"as written", valid_},
        {"iterations 1000000", with("iterations", 1'000'000)},
        {"payload of 28 bytes", with("payload", randomBox(28).toJson())},
        {"payload of 8388636 bytes", with("payload", randomBox(8'388'636).toJson())},
        {"unknown top-level key", with("comment", "kept nowhere")},
        {"unknown key in a box", with("payload", extraInBox)},
        {"null dates", with("exportedAt", QJsonValue::Null)},
        {"dates", with("modifiedAt", "2024-05-01T12:30:00Z")},
        {"last second of year 9999 by its offset", with("exportedAt", "9999-12-31T22:59:59-01:00")},
    };
    // SCOPED_TRACE tags any failure with the case name, because EXPECT_NO_THROW has no message of
    // its own.
    for (const auto& [name, object] : cases) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(VaultEnvelopeValidation::decode(json::pretty(object)));
    }
    // Base64 of 8,388,636 bytes is 2,796,212 groups of four characters, which is 11,184,848
    // characters.
    EXPECT_EQ(randomBox(8'388'636).combined.size(), 11'184'848);
}

TEST_F(EnvelopeValidation, BoundsTheDataBeforeParsingIt) {
    // A valid envelope padded with an ignored member to exactly the file bound, then one byte more.
    QJsonObject padded = with("padding", "");
    // The empty padding value already adds its quotes and key, so each 'x' added below adds
    // exactly one byte to the compact form.
    const qsizetype room = VaultEnvelopeValidation::maximumFileBytes - json::compact(padded).size();
    padded.insert(QStringLiteral("padding"), QString(room, u'x'));
    QByteArray data = json::compact(padded);
    // The data sits exactly at maximumFileBytes, and a size of exactly the bound is accepted.
    ASSERT_EQ(data.size(), VaultEnvelopeValidation::maximumFileBytes);
    EXPECT_NO_THROW(VaultEnvelopeValidation::decode(data));
    // A trailing space is still valid JSON, so only the size limit can reject this input.
    data.append(' ');
    expectError([&] { VaultEnvelopeValidation::decode(data); }, HortelError::invalidBackup(), "one byte over");
}

// validate() checks an envelope object without a key, so envelopes built in code get the same
// checks as decoded files.
TEST_F(EnvelopeValidation, ValidateNeedsNoKeyAndChecksConstructedEnvelopes) {
    const VaultEnvelope envelope = VaultEnvelope::fromJson(valid_);
    EXPECT_NO_THROW(VaultEnvelopeValidation::validate(envelope));
    const VaultEnvelope foreignFormat(2, envelope.salt(), envelope.iterations(), envelope.wrappedVaultKey(),
                                      envelope.payload());
    expectError([&] { VaultEnvelopeValidation::validate(foreignFormat); }, HortelError::invalidBackup(), "format");
    VaultEnvelope emptyPayload = envelope;
    // An empty CipherText is refused like the zero-byte payload case in the decode test.
    emptyPayload.setPayload(CipherText{});
    expectError([&] { VaultEnvelopeValidation::validate(emptyPayload); }, HortelError::invalidBackup(), "payload");
}

} // namespace
} // namespace hortel
