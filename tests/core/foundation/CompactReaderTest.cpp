/*
 * Holds json::CompactReader to the bytes json::CompactWriter produces. qtReading and qtWriting
 * pass a literal through Qt's parser and compact writer. expectExactlyCanonical requires the
 * reader, through finish(), to accept a literal exactly when Qt both reads it and writes the same
 * bytes back, and then to yield Qt's value and type. Strings, integers, and objects with dates and
 * UUIDs are tried as CompactWriter writes them and as hand-picked other spellings; strings are
 * also tried as random byte runs.
 */
#include "foundation/CompactReader.h"
#include "core/sync-model/EdgeTexts.h"
#include "foundation/Json.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

// The reader takes exactly what CompactWriter writes. Held here against Qt's parser and Qt's writer: a literal is
// read when, and only when, Qt reads it as a value whose compact encoding is that literal, and then as that value.
namespace hortel {
namespace {

using namespace hortel::testing;

std::optional<QJsonValue> qtReading(const QByteArray& literal) {
    try {
        return json::parseValue(literal);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

QByteArray qtWriting(const QJsonValue& value) {
    // Qt's compact writer takes whole documents, so the value is written as a one-element array
    // and the brackets are cut off: the array holding 1 writes as [1], and mid(1).chopped(1)
    // leaves 1.
    return json::compact(QJsonArray{value}).mid(1).chopped(1);
}

template <typename Read> void expectExactlyCanonical(const QByteArray& literal, Read read) {
    const auto qt = qtReading(literal);
    const bool canonical = qt && qtWriting(*qt) == literal;
    try {
        json::CompactReader reader(literal);
        const QJsonValue value = read(reader);
        // finish() sits inside the try, so trailing bytes, as in the literal with a space after
        // the closing quote, count as a refusal.
        reader.finish();
        EXPECT_TRUE(canonical) << literal.toStdString();
        // If the reader accepted a literal Qt cannot read, the check above has already failed and
        // there is no Qt value to compare with.
        if (qt) {
            EXPECT_EQ(value.type(), qt->type()) << literal.toStdString();
            EXPECT_EQ(value, *qt) << literal.toStdString();
        }
    } catch (const json::NotCanonical&) {
        EXPECT_FALSE(canonical) << literal.toStdString();
    }
}

void expectString(const QByteArray& literal) {
    expectExactlyCanonical(literal, [](json::CompactReader& reader) { return QJsonValue(reader.string()); });
}

void expectInteger(const QByteArray& literal) {
    expectExactlyCanonical(literal, [](json::CompactReader& reader) { return QJsonValue(reader.integer()); });
}

TEST(CompactReader, ReadsEveryWrittenTextAndNoOtherSpelling) {
    std::mt19937 random(20240502);
    // Every text CompactWriter writes, the edge texts included, must read back unit for unit and
    // must also pass the canonical check against Qt.
    for (const QString& text : edgeTexts() + randomTexts(2000, random)) {
        json::CompactWriter writer;
        writer.string(text);
        json::CompactReader reader(writer.bytes());
        const QString read = reader.string();
        EXPECT_EQ(read.toStdU16String(), text.toStdU16String());
        EXPECT_NO_THROW(reader.finish());
        expectString(writer.bytes());
    }
    for (const char* literal : {"\"\\u0041\"",
                                "\"\\/\"",
                                "\"\\u000a\"",
                                "\"\\u001F\"",
                                "\"\\u001f\"",
                                "\"\\ud800\"",
                                "\"\\uD800\"",
                                "\"\\udc00\\ud800\"",
                                "\"\\ud83d\\udd11\"",
                                "\"\\ud800\\udc00\"",
                                "\"\\ud800x\\udc00\"",
                                "\"\\u007f\"",
                                "\"\x7f\"",
                                "\"\t\"",
                                "\"\\x\"",
                                "\"\\u12\"",
                                "\"\\",
                                "\"abc",
                                "\"\xc3\"",
                                "\"\xc0\xaf\"",
                                "\"\xe0\x80\xaf\"",
                                "\"\xed\xa0\x80\"",
                                "\"\xef\xbf\xbf\"",
                                "\"\xf4\x8f\xbf\xbf\"",
                                "\"\xf4\x90\x80\x80\"",
                                "\"\xf8\x88\x80\x80\x80\"",
                                "\"\x80\"",
                                "\"\xc3\xa4\\n\xf0\x9f\x94\x91\"",
                                "'a'",
                                "\"a\" "})
        expectString(QByteArray(literal));
    // Random literals: quotes around random bytes drawn mostly from the awkward ones.
    const char pool[] = {'a',    '"',    '\\',   'u',    'n',    '0',    'd',    '8',    'c',    'f',   'F',
                         '\x01', '\x7f', '\x80', '\xbf', '\xc3', '\xe0', '\xed', '\xef', '\xf0', '\xf4'};
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> pick(0, int(std::size(pool)) - 1);
    // Twenty thousand quoted runs of 0 to 12 pool bytes. The pool mixes quote, backslash, escape
    // letters, hex digits and UTF-8 lead and continuation bytes, so partial escapes and broken
    // sequences are frequent. An inner quote ends the string early and leaves bytes that finish()
    // must refuse.
    for (int i = 0; i < 20000; ++i) {
        QByteArray literal = "\"";
        for (int n = length(random); n > 0; --n)
            literal += pool[pick(random)];
        expectString(literal + '"');
    }
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so it must come back exact; the qint64
// limits test both ends of the range.
TEST(CompactReader, ReadsIntegersOnlyAsWritten) {
    for (const qint64 number : {qint64(0), qint64(1), qint64(-1), qint64(9007199254740993),
                                std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}) {
        json::CompactWriter writer;
        writer.integer(number);
        json::CompactReader reader(writer.bytes());
        EXPECT_EQ(reader.integer(), number);
        expectInteger(writer.bytes());
    }
    // Spellings and values around the integer form: negative zero, leading zeros, a plus sign,
    // fraction and exponent forms, empty or bare minus, one past each qint64 limit, 2^64, and
    // surrounding space. expectInteger judges each by Qt's reading.
    for (const char* literal : {"-0", "00", "01", "+1", "1.0", "1e0", "1E2", "-", "", "9223372036854775808",
                                "-9223372036854775809", "18446744073709551616", "99999999999999999999", " 1", "1 "})
        expectInteger(QByteArray(literal));
}

TEST(CompactReader, ReadsMembersInTheWrittenOrderOnly) {
    json::CompactWriter writer;
    writer.beginObject();
    writer.key(QLatin1StringView("a"));
    writer.beginArray();
    writer.endArray();
    writer.key(QLatin1StringView("b"));
    writer.date(QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::UTC));
    writer.key(QStringView(u"c\u00e4"));
    writer.uuid(QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
    writer.endObject();

    json::CompactReader reader(writer.bytes());
    reader.beginObject();
    // optionalKey looks only at the next member. b is not next yet, so it reports false and
    // consumes nothing, and a can still be read.
    EXPECT_FALSE(reader.optionalKey(QLatin1StringView("b")));
    reader.key(QLatin1StringView("a"));
    reader.beginArray();
    EXPECT_FALSE(reader.hasNext());
    reader.endArray();
    // Now b is the next member, so optionalKey consumes its key and the date value follows.
    EXPECT_TRUE(reader.optionalKey(QLatin1StringView("b")));
    EXPECT_EQ(reader.date(), QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::UTC));
    EXPECT_TRUE(reader.hasNext());
    // key() without an argument returns whatever key comes next, decoded from its UTF-8 bytes.
    EXPECT_EQ(reader.key(), QString::fromUtf8("c\xc3\xa4"));
    EXPECT_EQ(reader.uuid(), QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
    EXPECT_FALSE(reader.hasNext());
    reader.endObject();
    EXPECT_NO_THROW(reader.finish());

    // Dates and UUIDs in any spelling but the written one are refused, even where they would parse.
    for (const char* literal : {"\"2024-05-01T12:30:00.0Z\"", "\"2024-05-01T14:30:00+02:00\"",
                                "\"2024-02-30T00:00:00Z\"", "\"0000-01-01T00:00:00Z\"", "\"2024-05-01 12:30:00Z\""}) {
        const QByteArray bytes(literal);
        json::CompactReader dates(bytes);
        EXPECT_THROW(dates.date(), json::NotCanonical) << literal;
    }
    for (const char* literal : {"\"6f9619ff-8b86-d011-b42d-00c04fc964ff\"",
                                "\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\"", "\"6F9619FF8B86D011B42D00C04FC964FF\""}) {
        const QByteArray bytes(literal);
        json::CompactReader uuids(bytes);
        EXPECT_THROW(uuids.uuid(), json::NotCanonical) << literal;
    }
}

} // namespace
} // namespace hortel
