/*
 * Tests VaultEnvelope, the JSON wrapper around a vault: format number, base64 salt, iteration
 * count, wrapped vault key, encrypted payload, and optional export and modification dates. Both
 * writers, toJson and the direct toPrettyJson, must give sorted keys and whole-second dates, and
 * both must refuse a date they could not read back. A final round trip builds a new vault, writes
 * it to disk, reads it with readAlreadyCoordinated and opens it with openWithPassword, checking
 * which error a wrong password and a foreign payload give.
 */
#include "model/VaultEnvelope.h"
#include "core/model/EnvelopeSamples.h"
#include "core/model/ErrorExpectations.h"
#include "foundation/Json.h"
#include "foundation/SecureBytes.h"
#include "model/HortelError.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelopeValidation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace hortel {
namespace {

using testing::base64Text;
using testing::expectError;

QDateTime utc(const char* text) {
    // Parses ISO 8601 text and converts it to UTC, so dates given with an offset compare as UTC
    // instants.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

TEST(VaultEnvelopeJson, WritesSortedKeysInBothEncodings) {
    const VaultEnvelope envelope(1, QStringLiteral("c2FsdA=="), 600'000, CipherText{QByteArray("a2V5")},
                                 CipherText{QByteArray("cGF5/+==")}, utc("2024-05-01T12:30:00Z"),
                                 utc("2024-05-02T08:00:00.750Z"));
    // Keys come out sorted, and the modification date loses its 750 ms because dates are written
    // to the whole second.
    EXPECT_EQ(json::compact(envelope.toJson()),
              QByteArray(R"({"exportedAt":"2024-05-01T12:30:00Z","format":1,"iterations":600000,)"
                         R"("modifiedAt":"2024-05-02T08:00:00Z","payload":{"combined":"cGF5/+=="},)"
                         R"("salt":"c2FsdA==","wrappedVaultKey":{"combined":"a2V5"}})"));
    const QByteArray pretty = json::pretty(envelope.toJson());
    EXPECT_TRUE(pretty.contains('\n'));
    EXPECT_LT(pretty.indexOf("\"exportedAt\""), pretty.indexOf("\"format\""));
    EXPECT_LT(pretty.indexOf("\"salt\""), pretty.indexOf("\"wrappedVaultKey\""));
    // Reading the pretty form back and writing it compactly must give the same bytes, so
    // indentation carries no meaning.
    EXPECT_EQ(json::compact(VaultEnvelope::fromJson(json::parseObject(pretty)).toJson()),
              json::compact(envelope.toJson()));
}

// Written, such a date would leave a file that no longer opens.
TEST(VaultEnvelopeJson, BothWritersRefuseADateWithoutATextThatReadsBack) {
    // At an offset of minus one hour, 23:30 on 31 December 9999 is 00:30 on 1 January 10000 in
    // UTC, a five-digit year. Year -1 and an invalid date likewise have no text that parses back.
    const QDateTime unwritable[] = {QDateTime(QDate(9999, 12, 31), QTime(23, 30), Qt::OffsetFromUTC, -3600),
                                    QDateTime(QDate(-1, 12, 31), QTime(23, 0), Qt::UTC), QDateTime()};
    for (const QDateTime& date : unwritable) {
        const std::string context = date.toString(Qt::ISODate).toStdString();
        // Each bad date is tried in the exported slot and in the modified slot.
        for (const bool exported : {true, false}) {
            const VaultEnvelope envelope(1, QStringLiteral("c2FsdA=="), 600'000, CipherText{QByteArray("a2V5")},
                                         CipherText{QByteArray("cGF5")}, exported ? std::optional(date) : std::nullopt,
                                         exported ? std::nullopt : std::optional(date));
            expectError([&] { envelope.toJson(); }, HortelError::invalidBackup(), context);
            expectError([&] { envelope.toPrettyJson(); }, HortelError::invalidBackup(), context);
        }
    }
}

TEST(VaultEnvelopeJson, AbsentDatesAreLeftOutAndNullReadsAsAbsent) {
    const VaultEnvelope envelope(1, QStringLiteral("c2FsdA=="), 600'000, CipherText{QByteArray("a2V5")},
                                 CipherText{QByteArray("cGF5")});
    QJsonObject object = envelope.toJson();
    // Without dates, exportedAt and modifiedAt are left out rather than written as null.
    EXPECT_EQ(object.keys(), QStringList({"format", "iterations", "payload", "salt", "wrappedVaultKey"}));
    object.insert(QStringLiteral("exportedAt"), QJsonValue::Null);
    object.insert(QStringLiteral("modifiedAt"), QJsonValue::Null);
    const VaultEnvelope read = VaultEnvelope::fromJson(object);
    EXPECT_FALSE(read.exportedAt().has_value());
    EXPECT_FALSE(read.modifiedAt().has_value());
}

TEST(VaultEnvelopeJson, UnknownKeysAreReadPastAndDroppedOnRewrite) {
    QJsonObject payload{{"combined", "cGF5"}, {"tag", "extra"}};
    const QJsonObject object{{"format", 1},           {"salt", "c2FsdA=="},
                             {"iterations", 700'000}, {"wrappedVaultKey", QJsonObject{{"combined", "a2V5"}}},
                             {"payload", payload},    {"future", true}};
    // fromJson takes 700,000 rounds as given, and unknown members at either level are not kept.
    const QJsonObject rewritten = VaultEnvelope::fromJson(object).toJson();
    EXPECT_FALSE(rewritten.contains(QStringLiteral("future")));
    EXPECT_EQ(rewritten[QStringLiteral("payload")].toObject(), QJsonObject({{"combined", "cGF5"}}));
    EXPECT_EQ(rewritten[QStringLiteral("iterations")].toInteger(), 700'000);
}

TEST(VaultEnvelopeJson, ResealingChangesOnlyPayloadAndModifiedAt) {
    const SymmetricKey vaultKey = SymmetricKey::random();
    VaultEnvelope original = testing::sampleEnvelope(vaultKey);
    original.setExportedAt(utc("2024-01-01T00:00:00Z"));
    original.setModifiedAt(utc("2024-01-02T00:00:00Z"));
    const QJsonObject before = json::parseObject(json::pretty(original.toJson()));

    // Reads through VaultEnvelopeValidation::decode, the path a stored file takes.
    VaultEnvelope changed = VaultEnvelopeValidation::decode(json::pretty(before));
    changed.setPayload(encrypt(R"({"entries":[1]})", vaultKey));
    changed.setModifiedAt(utc("2024-03-03T10:00:00Z"));
    const QJsonObject after = json::parseObject(json::compact(changed.toJson()));

    ASSERT_EQ(after.keys(), before.keys());
    for (const QString& key : before.keys()) {
        const bool replaced = key == QLatin1String("payload") || key == QLatin1String("modifiedAt");
        // Only the two replaced members may differ; salt, rounds, wrapped key, format and export
        // date must pass through unchanged.
        EXPECT_EQ(after[key] == before[key], !replaced) << key.toStdString();
    }
    EXPECT_EQ(decrypt(changed.payload(), vaultKey), R"({"entries":[1]})");
}

// The direct writer must give the bytes Qt's indented writer gives, or vault files and backups would change.
TEST(VaultEnvelopeJson, PrettyFormEqualsQtIndentedForm) {
    const QString salt = base64Text(randomData(32));
    const CipherText wrapped = testing::randomBox(60);
    const CipherText payload = testing::randomBox(20'000);
    // Holds characters JSON must escape, a control character, DEL, non-ASCII letters and a lone
    // high surrogate, to compare escaping with Qt's.
    const QString odd = QStringLiteral("\"\\/\n\t") + QChar(0x01) + QChar(0x7f) + QStringLiteral("ä€") + QChar(0xd800);
    const QDateTime fraction = utc("2024-05-02T08:00:00.750Z");
    const QDateTime offset = QDateTime(QDate(2024, 2, 29), QTime(23, 30), QTimeZone(3600));
    struct Case {
        const char* name;
        VaultEnvelope envelope;
    };
    // The rows cover every combination of dates, an offset date that must be turned into UTC,
    // fractional seconds, the first and last four-digit years, the extreme 64-bit integers, 2^53 +
    // 1 (which a double cannot hold exactly) and empty texts.
    const QList<Case> cases{
        {"no dates", VaultEnvelope(1, salt, 600'000, wrapped, payload)},
        {"both dates", VaultEnvelope(1, salt, 1'000'000, wrapped, payload, utc("2024-05-01T12:30:00Z"), fraction)},
        {"exported only", VaultEnvelope(1, salt, 600'000, wrapped, payload, offset)},
        {"modified only", VaultEnvelope(1, salt, 600'000, wrapped, payload, std::nullopt, offset)},
        {"edge years",
         VaultEnvelope(1, salt, 600'000, wrapped, payload, utc("0001-01-01T00:00:00Z"), utc("9999-12-31T23:59:59Z"))},
        {"odd integers",
         VaultEnvelope(std::numeric_limits<qint64>::min(), salt, std::numeric_limits<qint64>::max(), wrapped, payload)},
        {"large integers", VaultEnvelope(-1, salt, 9'007'199'254'740'993, wrapped, payload)},
        {"odd texts", VaultEnvelope(0, odd, 0, CipherText{odd.toLatin1()}, CipherText{QByteArray()}, fraction)},
        {"empty texts", VaultEnvelope(1, QString(), 600'000, CipherText{}, CipherText{})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.envelope.toPrettyJson(), json::pretty(c.envelope.toJson())) << c.name;
}

// What a successful open yields: the unwrapped vault key and the decrypted payload bytes.
struct OpenedVault {
    SymmetricKey vaultKey;
    QByteArray payloadJson;
};

// How the store opens a vault file with an entered password.
OpenedVault openWithPassword(const QByteArray& bytes, const QString& password) {
    const VaultEnvelope envelope = VaultEnvelopeValidation::decode(bytes);
    // Salt text that is not base64 means a damaged file, not a wrong password.
    const auto salt = base64::decode(envelope.salt().toLatin1());
    if (!salt)
        throw HortelError::invalidBackup();
    const SymmetricKey masterKey = deriveMasterKey(password, *salt, envelope.iterations());
    SecureBytes rawKey;
    // Any failure while unwrapping the vault key is reported as a wrong password.
    try {
        rawKey = SecureBytes(decrypt(envelope.wrappedVaultKey(), masterKey));
    } catch (...) {
        throw HortelError::invalidPassword();
    }
    auto vaultKey = SymmetricKey::fromBytes(rawKey.bytes());
    // A wrapped key of the wrong length that opens under the entered password means a damaged
    // file.
    if (!vaultKey)
        throw HortelError::invalidBackup();
    // Once the key is unwrapped, a payload that fails to decrypt or is not a JSON object is a
    // damaged file, not a wrong password.
    try {
        QByteArray payload = decrypt(envelope.payload(), *vaultKey);
        json::parseObject(payload);
        return OpenedVault{std::move(*vaultKey), std::move(payload)};
    } catch (...) {
        throw HortelError::invalidBackup();
    }
}

TEST(VaultEnvelopeRoundTrip, NewVaultIsWrittenReadBackAndOpenedOnlyWithItsPassword) {
    const QString password = QStringLiteral("korrekt Pferd Batterie Heftklammer");
    const QByteArray salt = randomData(32);
    const SymmetricKey masterKey = deriveMasterKey(password, salt, 600'000);
    const SymmetricKey vaultKey = SymmetricKey::random();
    const QByteArray payloadJson = json::pretty(QJsonObject{{"folders", QJsonArray()}, {"entries", QJsonArray()}});
    VaultEnvelope envelope(1, base64Text(salt), 600'000, encrypt(vaultKey.rawBytes(), masterKey),
                           encrypt(payloadJson, vaultKey), std::nullopt, QDateTime::currentDateTimeUtc());
    // 32 salt bytes give 44 base64 characters. The wrapped key is 32 key bytes plus 28 of nonce
    // and tag, so 60 bytes and 80 characters.
    EXPECT_EQ(envelope.salt().size(), 44);
    EXPECT_EQ(envelope.wrappedVaultKey().combined.size(), 80);
    EXPECT_FALSE(envelope.toJson().contains(QStringLiteral("exportedAt")));
    EXPECT_NO_THROW(VaultEnvelopeValidation::validate(envelope));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vault.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::pretty(envelope.toJson()));
    }
    const QByteArray stored = VaultEnvelopeValidation::readAlreadyCoordinated(path);

    const OpenedVault opened = openWithPassword(stored, password);
    EXPECT_TRUE(opened.vaultKey == vaultKey);
    EXPECT_EQ(opened.payloadJson, payloadJson);

    try {
        // Upper-casing changes the password, so unwrapping fails and the wrong-password message is
        // shown.
        openWithPassword(stored, password.toUpper());
        ADD_FAILURE() << "a wrong password opened the vault";
    } catch (const HortelError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Das Master-Passwort ist nicht korrekt."));
    }

    // The right password with a payload box from another vault.
    envelope.setPayload(encrypt(payloadJson, SymmetricKey::random()));
    // The vault key still unwraps, so the failure moves to the payload and is reported as
    // invalidBackup rather than as a wrong password.
    expectError([&] { openWithPassword(json::pretty(envelope.toJson()), password); }, HortelError::invalidBackup(),
                "foreign payload");
}

} // namespace
} // namespace hortel
