#include "foundation/Json.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

TEST(Json, CompactFormSortsKeysAndKeepsLargeIntegersExact) {
    QJsonObject object;
    object.insert("b", 1);
    object.insert("a", QJsonValue(qint64(9007199254740993)));
    object.insert("c", QStringLiteral("/ä\x01"));
    EXPECT_EQ(json::compact(object), QByteArray("{\"a\":9007199254740993,\"b\":1,\"c\":\"/\xc3\xa4\\u0001\"}"));
    EXPECT_EQ(json::requireInteger(json::parseObject(json::compact(object)), "a"), qint64(9007199254740993));
}

TEST(Json, RequiredAndOptionalMembers) {
    const QJsonObject object = json::parseObject(R"({"n":null,"s":"x","i":3,"f":1.5,"b":true})");
    EXPECT_THROW(json::requireString(object, "n"), json::DecodeError);
    EXPECT_THROW(json::requireString(object, "missing"), json::DecodeError);
    EXPECT_THROW(json::requireString(object, "i"), json::DecodeError);
    EXPECT_THROW(json::requireInteger(object, "f"), json::DecodeError);
    EXPECT_EQ(json::requireInteger(object, "i"), 3);
    EXPECT_FALSE(json::optionalString(object, "n"));
    EXPECT_FALSE(json::optionalString(object, "missing"));
    EXPECT_THROW(json::optionalString(object, "b"), json::DecodeError);
    EXPECT_EQ(json::optionalBool(object, "b"), true);
}

TEST(Json, RejectsNonObjectDocuments) {
    EXPECT_THROW(json::parseObject("[1]"), json::DecodeError);
    EXPECT_THROW(json::parseObject("{"), json::DecodeError);
    EXPECT_THROW(json::parseObject(""), json::DecodeError);
}

} // namespace
} // namespace hortel
