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

// Texts on both paths of the quoting: plain ASCII, and everything Qt escapes or writes as several bytes.
TEST(Json, AppendQuotedWritesStringsAsQtDoes) {
    const QString longPlain = QString(300'000, u'A') + QStringLiteral("/+=~\x7f");
    const QList<QString> texts{
        QString(),
        QStringLiteral("c2FsdA=="),
        longPlain,
        QStringLiteral("quote \" backslash \\ slash /"),
        QStringLiteral("\b\f\n\r\t"),
        QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f) + QChar(0x80),
        QStringLiteral("Grüße €"),
        QStringLiteral("Grüße"),
        QString::fromUtf8("\xf0\x9f\x94\x91"),
        QString(QChar(0xd83d)) + QStringLiteral("lone high"),
        QStringLiteral("lone low") + QChar(0xdd11),
        longPlain + QChar(u'\n'),
    };
    for (const QString& text : texts) {
        const QByteArray qt = json::compact(QJsonArray{text});
        QByteArray ours("[");
        json::appendQuoted(ours, text);
        ours.append(']');
        EXPECT_EQ(ours, qt) << text.left(40).toStdString();
        // The Latin-1 form of every text that has one.
        if (QString::fromLatin1(text.toLatin1()) == text) {
            const QByteArray latin1 = text.toLatin1();
            QByteArray fromBytes("[");
            json::appendQuoted(fromBytes, QLatin1StringView(latin1));
            fromBytes.append(']');
            EXPECT_EQ(fromBytes, qt) << "Latin-1: " << text.left(40).toStdString();
        }
    }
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
