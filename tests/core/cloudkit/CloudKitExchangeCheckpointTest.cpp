/*
 * Tests the checkpoint that records how far a CloudKit exchange has read: encode() writes it as
 * JSON, and startingToken() reads saved bytes back into the token to resume from. The helpers
 * build a checkpoint for one fixed configuration, account and vault, then edit its JSON to show
 * which inputs resume, start afresh, exceed a bound, count as another account or vault, or fail to
 * decode.
 */
#include "cloudkit/CloudKitExchangeCheckpoint.h"
#include "cloudkit/CloudKitCipherError.h"
#include "core/model/ErrorExpectations.h"
#include "foundation/Json.h"
#include "support/CloudTestSupport.h"
#include "sync-model/VaultSyncBackendError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace hortel {
namespace {

const QByteArray account(64, 'b');
const QString vault(64, QLatin1Char('a'));

VaultCloudKitConfiguration configuration() {
    return cloudTestConfiguration(QStringLiteral("hortel-test"), QStringLiteral("VaultCipherJournalV1"));
}

CloudKitExchangeCheckpoint written(std::optional<QByteArray> token = QByteArray("token")) {
    // Version 1 with the fixed configuration, account binding and vault; the token is optional.
    return CloudKitExchangeCheckpoint{1, configuration(), account, vault, std::move(token)};
}

// The checkpoint as JSON, changed, and grown with a filler key to exactly `size` bytes when asked.
QByteArray edited(const std::function<void(QJsonObject&)>& change, qsizetype size = 0) {
    QJsonObject object = json::parseObject(written().encode());
    change(object);
    if (size > 0) {
        object.insert(QStringLiteral("filler"), QString());
        // The filler goes in empty first so the measured size already includes its key; each 'x'
        // then adds exactly one byte. Example: 300 bytes with an empty filler and a size of 262144
        // gives 261844 'x'.
        const qsizetype missing = size - json::compact(object).size();
        object.insert(QStringLiteral("filler"), QString(missing, QLatin1Char('x')));
    }
    return json::compact(object);
}

std::optional<QByteArray> start(const QByteArray& bytes) {
    // Resumes with the same configuration, account and vault the checkpoint was written for.
    return CloudKitExchangeCheckpoint::startingToken(bytes, configuration(), account, vault);
}

TEST(CloudKitExchangeCheckpointTest, WritesSortedKeysAndLeavesAnAbsentTokenOut) {
    const QByteArray bytes = written(std::nullopt).encode();
    // Keys come out sorted, so binding is first and version last, with the token between
    // configuration and vaultID.
    EXPECT_TRUE(bytes.startsWith("{\"binding\":\"")) << bytes.constData();
    EXPECT_TRUE(bytes.endsWith(",\"version\":1}")) << bytes.constData();
    // An absent token is left out rather than written as null, and reading it back gives no token.
    EXPECT_FALSE(bytes.contains("\"token\""));
    const QByteArray withToken = written().encode();
    EXPECT_LT(withToken.indexOf("\"configuration\""), withToken.indexOf("\"token\""));
    EXPECT_LT(withToken.indexOf("\"token\""), withToken.indexOf("\"vaultID\""));
    EXPECT_EQ(start(withToken), QByteArray("token"));
    EXPECT_EQ(start(bytes), std::nullopt);
}

TEST(CloudKitExchangeCheckpointTest, NoCheckpointStartsFromTheBeginning) {
    // Without saved bytes there is nothing to resume, so the exchange starts with no token.
    EXPECT_EQ(CloudKitExchangeCheckpoint::startingToken(std::nullopt, configuration(), account, vault), std::nullopt);
}

TEST(CloudKitExchangeCheckpointTest, BoundsAndMismatches) {
    enum class Outcome { token, noToken, bounds, accountChanged, decodeError };
    struct Case {
        const char* name;
        QByteArray bytes;
        Outcome outcome;
        std::optional<QByteArray> token = std::nullopt;
    };
    const auto tokenOf = [](qsizetype size) {
        // Stores a token of that many bytes in the form json::fromBytes gives, which the reader
        // must turn back into bytes.
        return [size](QJsonObject& o) { o.insert(QStringLiteral("token"), json::fromBytes(QByteArray(size, 't'))); };
    };
    const auto set = [](const char* key, QJsonValue value) {
        return [key, value](QJsonObject& o) { o.insert(QString::fromLatin1(key), value); };
    };
    const auto otherConfiguration = [](const std::function<void(VaultCloudKitConfiguration&)>& change) {
        return [change](QJsonObject& o) {
            VaultCloudKitConfiguration other = configuration();
            change(other);
            o.insert(QStringLiteral("configuration"), other.toJson());
        };
    };
    const auto none = [](QJsonObject&) {};
    // The 262144-byte file limit is inclusive and checked before parsing, so 262145 bytes of '{'
    // give bounds, not a decode error. A token over 65536 bytes or another version, configuration,
    // account or vault all read as accountChanged; a missing or null token gives none, extra keys
    // are ignored, and wrong types or bad JSON throw DecodeError.
    const Case cases[] = {
        {"exactly 262144 bytes", edited(none, 262144), Outcome::token, QByteArray("token")},
        {"262145 bytes, not parsed", QByteArray(262145, '{'), Outcome::bounds},
        {"262145 bytes of a valid checkpoint", edited(none, 262145), Outcome::bounds},
        {"token of 65536 bytes", edited(tokenOf(65536)), Outcome::token, QByteArray(65536, 't')},
        {"token of 65537 bytes", edited(tokenOf(65537)), Outcome::accountChanged},
        {"version 2", edited(set("version", 2)), Outcome::accountChanged},
        {"other zone", edited(otherConfiguration([](auto& c) { c.zoneName = QStringLiteral("Other"); })),
         Outcome::accountChanged},
        {"other container",
         edited(otherConfiguration([](auto& c) { c.containerIdentifier = QStringLiteral("elsewhere"); })),
         Outcome::accountChanged},
        {"other account", edited(set("binding", json::fromBytes(QByteArray(64, 'c')))), Outcome::accountChanged},
        {"other vault", edited(set("vaultID", QString(64, QLatin1Char('d')))), Outcome::accountChanged},
        {"missing token", edited([](QJsonObject& o) { o.remove(QStringLiteral("token")); }), Outcome::noToken},
        {"null token", edited(set("token", QJsonValue::Null)), Outcome::noToken},
        {"extra keys", edited(set("extra", QJsonObject{{QStringLiteral("x"), 1}})), Outcome::token,
         QByteArray("token")},
        {"missing vault", edited([](QJsonObject& o) { o.remove(QStringLiteral("vaultID")); }), Outcome::decodeError},
        {"version as text", edited(set("version", QStringLiteral("1"))), Outcome::decodeError},
        {"token not base64", edited(set("token", QStringLiteral("not base64!"))), Outcome::decodeError},
        {"not JSON", QByteArray("checkpoint"), Outcome::decodeError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // token and noToken share one check, since noToken cases leave c.token at nullopt.
        switch (c.outcome) {
        case Outcome::token:
        case Outcome::noToken:
            EXPECT_EQ(start(c.bytes), c.token);
            break;
        case Outcome::bounds:
            testing::expectError([&] { start(c.bytes); }, CloudKitCipherError::bounds(), c.name);
            break;
        case Outcome::accountChanged:
            testing::expectError([&] { start(c.bytes); }, VaultSyncBackendError::accountChanged(), c.name);
            break;
        case Outcome::decodeError:
            EXPECT_THROW(start(c.bytes), json::DecodeError);
            break;
        }
    }
}

} // namespace
} // namespace hortel
