/*
 * Tests the json helpers against QJsonDocument as the reference. compact and pretty must write the
 * same bytes, including sorted keys, exact 64-bit integers and Qt's string escapes, and
 * appendQuoted must quote both QString and Latin-1 input as Qt does. The required-member readers
 * throw DecodeError on missing, null or mistyped members, and the optional ones throw only on a
 * mistyped member. parseObject refuses anything but an object. The writers, observed through
 * WipeRecorder, must zero each block of storage they give up.
 */
#include "foundation/Json.h"

#include "support/WipeRecorder.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace hortel {
namespace {

TEST(Json, CompactFormSortsKeysAndKeepsLargeIntegersExact) {
    QJsonObject object;
    // Inserted out of order; the expected compact form lists a, b, c.
    object.insert("b", 1);
    object.insert("a", QJsonValue(qint64(9007199254740993)));
    object.insert("c", QStringLiteral("/ä\x01"));
    EXPECT_EQ(json::compact(object), QByteArray("{\"a\":9007199254740993,\"b\":1,\"c\":\"/\xc3\xa4\\u0001\"}"));
    // 2^53 + 1 survives the write and the parse unchanged, which a double could not hold.
    EXPECT_EQ(json::requireInteger(json::parseObject(json::compact(object)), "a"), qint64(9007199254740993));
}

// Texts on both paths of the quoting: plain ASCII, and everything Qt escapes or writes as several bytes.
TEST(Json, AppendQuotedWritesStringsAsQtDoes) {
    // A 300000-unit plain run followed by ASCII punctuation and DEL; the same run followed by a
    // newline puts an escape after the long plain stretch.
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
        // QJsonDocument writes only arrays and objects, so the text goes into a one-element array,
        // and ours gets the same brackets.
        const QByteArray qt = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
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
    // null counts as absent for the optional readers but is an error for the required ones; a
    // present member of the wrong type throws in both.
    const QJsonObject object = json::parseObject(R"({"n":null,"s":"x","i":3,"f":1.5,"b":true})");
    EXPECT_THROW(json::requireString(object, "n"), json::DecodeError);
    EXPECT_THROW(json::requireString(object, "missing"), json::DecodeError);
    EXPECT_THROW(json::requireString(object, "i"), json::DecodeError);
    // 1.5 is not an integer, so requireInteger throws instead of returning a value.
    EXPECT_THROW(json::requireInteger(object, "f"), json::DecodeError);
    EXPECT_EQ(json::requireInteger(object, "i"), 3);
    EXPECT_FALSE(json::optionalString(object, "n"));
    EXPECT_FALSE(json::optionalString(object, "missing"));
    EXPECT_THROW(json::optionalString(object, "b"), json::DecodeError);
    EXPECT_EQ(json::optionalBool(object, "b"), true);
}

TEST(Json, RejectsNonObjectDocuments) {
    // An array, a cut-off object and empty input all throw.
    EXPECT_THROW(json::parseObject("[1]"), json::DecodeError);
    EXPECT_THROW(json::parseObject("{"), json::DecodeError);
    EXPECT_THROW(json::parseObject(""), json::DecodeError);
}

// Values of every kind and layout the writers must reproduce: numbers stored as integers and as doubles, empty
// and nested containers, escapes in keys and values.
QJsonObject edgeDocument() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Also covered: the qint64 minimum, negative zero, NaN and infinity, keys needing escapes, and
    // the empty key with a null string.
    return QJsonObject{
        {"integers", QJsonArray{0, -1, qint64(9007199254740993), std::numeric_limits<qint64>::min()}},
        {"doubles", QJsonArray{1.5, -0.0, 0.1, 1e20, 1e-7, 123456789012345678.0, 2.0, nan, infinity}},
        {"flags", QJsonArray{true, false, QJsonValue()}},
        {"empty array", QJsonArray()},
        {"empty object", QJsonObject()},
        {"nested", QJsonArray{QJsonArray(), QJsonObject(), QJsonArray{QJsonObject{{"a", QJsonArray{1}}}}}},
        {"text \"\n\u00e4", QStringLiteral("Gr\u00fc\u00dfe \"\\ \x01 / \u20ac")},
        {"", QString()},
    };
}

QJsonValue randomValue(std::mt19937& random, int depth) {
    // Below depth 4 any of the six kinds can come; from depth 4 on, only the four scalar kinds
    // can, so nesting stops there.
    const int kind = int(random() % (depth > 3 ? 4 : 6));
    switch (kind) {
    case 0:
        // The difference of two 32-bit mt19937 outputs spans roughly minus to plus 2^32, beyond
        // the 32-bit integer range.
        return qint64(random()) - qint64(random());
    case 1:
        // Dividing by 1 to 1000 gives mostly non-integral doubles.
        return double(qint64(random()) - qint64(random())) / double(1 + random() % 1000);
    case 2: {
        QString text;
        for (unsigned i = random() % 12; i > 0; --i)
            text.append(QChar(char16_t(random() % 3 ? 0x20 + random() % 0x60 : random() % 0x3000)));
        return text;
    }
    case 3:
        return random() % 3 == 0 ? QJsonValue() : QJsonValue(bool(random() % 2));
    case 4: {
        QJsonArray array;
        for (unsigned i = random() % 5; i > 0; --i)
            array.append(randomValue(random, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        // Keys come from a scalar's string form plus the loop index. A repeated key replaces the
        // earlier member, so an object may hold fewer members than were drawn.
        for (unsigned i = random() % 5; i > 0; --i)
            object.insert(randomValue(random, 4).toVariant().toString() + QString::number(i),
                          randomValue(random, depth + 1));
        return object;
    }
    }
}

// compact() and pretty() write their own bytes now; QJsonDocument stays the reference.
TEST(Json, CompactAndPrettyWriteExactlyWhatQJsonDocumentWrites) {
    // Each object is checked in compact and indented form, and in compact form also inside an
    // array, both directly and nested one level deeper.
    const auto expectQtBytes = [](const QJsonObject& object) {
        EXPECT_EQ(json::compact(object), QJsonDocument(object).toJson(QJsonDocument::Compact));
        EXPECT_EQ(json::pretty(object), QJsonDocument(object).toJson(QJsonDocument::Indented));
        const QJsonArray array{object, QJsonArray{object}};
        EXPECT_EQ(json::compact(array), QJsonDocument(array).toJson(QJsonDocument::Compact));
    };
    expectQtBytes(QJsonObject());
    expectQtBytes(edgeDocument());
    const unsigned seed = 20261214;
    std::mt19937 random(seed);
    for (int i = 0; i < 300; ++i) {
        // The seed and document index are printed with any failure so the failing case can be
        // rebuilt.
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", document " << i);
        QJsonObject object;
        for (int member = 0; member < 4; ++member)
            object.insert(QString::number(member), randomValue(random, 0));
        expectQtBytes(object);
    }
}

// The writers keep secrets in storage that is zeroed before it is released: each block a writer outgrows, and
// the last one when the writer is dropped.
TEST(Json, WritersWipeTheStorageTheyLeave) {
    const QString password = QStringLiteral("geheimes Passwort \u00e4");
    testing::WipeRecorder wipes;
    {
        json::CompactWriter writer;
        writer.beginArray();
        for (int i = 0; i < 500; ++i) {
            // If an append moved the data, the block left behind must have been wiped at its old
            // address over its full old size. An empty writer holds no block yet, so its first
            // append is exempt.
            const char* before = writer.bytes().constData();
            const qsizetype sizeBefore = writer.bytes().size();
            writer.string(password);
            const bool moved = sizeBefore > 0 && writer.bytes().constData() != before;
            EXPECT_TRUE(!moved || wipes.sawWiped(before, sizeBefore)) << "growth at " << sizeBefore;
        }
        writer.endArray();
        EXPECT_EQ(QJsonDocument::fromJson(writer.bytes()).array().size(), 500);
    }
    // Five hundred appends must have outgrown at least five blocks, and once the writer is dropped
    // every recorded block must be zeroed.
    EXPECT_GE(wipes.blocks.size(), 5);
    EXPECT_TRUE(wipes.allZeroed());

    // Cleared so that the pretty() check counts only its own blocks.
    wipes.blocks.clear();
    QJsonArray passwords;
    for (int i = 0; i < 500; ++i)
        passwords.append(password);
    const QByteArray written = json::pretty(QJsonObject{{"passwords", passwords}});
    // The output exceeds the raw password text, so reaching its size took several growths, each of
    // which must be wiped.
    EXPECT_GT(written.size(), 500 * password.size());
    EXPECT_GE(wipes.blocks.size(), 5);
    EXPECT_TRUE(wipes.allZeroed());
}

} // namespace
} // namespace hortel
