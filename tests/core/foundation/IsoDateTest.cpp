/*
 * Tests isodate. format writes an instant as UTC with whole seconds. parse accepts the form with Z
 * or a ±hh:mm offset and an optional one-to-nine-digit fraction, returns UTC with the fraction
 * dropped, and refuses any text whose UTC instant falls outside the years 1 to 9999. writable and
 * format refuse dates whose text would not read back. The last test holds the hand-written parser
 * against a regular-expression reference over twenty thousand randomly edited texts.
 */
#include "foundation/IsoDate.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace hortel {
namespace {

TEST(IsoDate, FormatsUtcWithWholeSeconds) {
    // 1714566600750 ms is 12:30:00.750 UTC on that day; the expected 12:30:00 shows the 750 ms are
    // cut, not rounded up.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1714566600750, Qt::UTC);
    EXPECT_EQ(isodate::format(date), QStringLiteral("2024-05-01T12:30:00Z"));
}

TEST(IsoDate, ParsesZoneAndOffsetsAndDropsFractions) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-05-01T12:30:00Z", "2024-05-01T12:30:00Z"},
        {"2024-05-01T12:30:00.999Z", "2024-05-01T12:30:00Z"},
        {"2024-05-01T14:30:00+02:00", "2024-05-01T12:30:00Z"},
        {"2024-05-01T11:00:00-01:30", "2024-05-01T12:30:00Z"},
    };
    for (const auto& [text, expected] : cases) {
        const auto date = isodate::parse(QString::fromLatin1(text));
        ASSERT_TRUE(date) << text;
        EXPECT_EQ(isodate::format(*date), QString::fromLatin1(expected)) << text;
    }
}

TEST(IsoDate, RejectsTextsWithoutZoneOrOutOfRange) {
    // No zone, a space in place of T, month 13, 30 February, a trailing newline, empty text and a
    // bare date.
    const char* invalid[] = {"2024-05-01T12:30:00",
                             "2024-05-01 12:30:00Z",
                             "2024-13-01T12:30:00Z",
                             "2024-02-30T12:30:00Z",
                             "2024-05-01T12:30:00Z\n",
                             "",
                             "2024-05-01"};
    for (const char* text : invalid)
        EXPECT_FALSE(isodate::parse(QString::fromLatin1(text))) << text;
}

TEST(IsoDate, ParsesFractionsOfOneToNineDigitsOnly) {
    EXPECT_TRUE(isodate::parse(u"2024-05-01T12:30:00.1Z"));
    EXPECT_TRUE(isodate::parse(u"2024-05-01T12:30:00.123456789Z"));
    EXPECT_FALSE(isodate::parse(u"2024-05-01T12:30:00.1234567890Z"));
    EXPECT_FALSE(isodate::parse(u"2024-05-01T12:30:00.Z"));
    // Offset hours stop at 23 and minutes at 59; year 0 and hour 24 are refused as well.
    EXPECT_FALSE(isodate::parse(u"2024-05-01T12:30:00+24:00"));
    EXPECT_FALSE(isodate::parse(u"2024-05-01T12:30:00+02:60"));
    EXPECT_FALSE(isodate::parse(u"0000-05-01T12:30:00Z"));
    EXPECT_FALSE(isodate::parse(u"2024-05-01T24:00:00Z"));
    // The result is tagged UTC whether the text had Z or an offset.
    EXPECT_EQ(isodate::parse(u"2024-05-01T12:30:00Z")->timeSpec(), Qt::UTC);
    EXPECT_EQ(isodate::parse(u"2024-05-01T14:30:00+02:00")->timeSpec(), Qt::UTC);
}

// The instant after the offset must lie in the years 1 to 9999: the writer has no text for any other, so a date
// read outside them would be written back in a form that never reads again.
TEST(IsoDate, ReadsOnlyInstantsWithinTheWritableYears) {
    // A null expectation means refusal. 23:30 at -01:00 on 31 December 9999 is 00:30 on 1 January
    // 10000 in UTC, and 00:30 at +01:00 on 1 January 0001 falls before year 1, so both are
    // refused, and a fraction does not save them. Near the edges the instant can still land
    // inside: 23:59:59 at +23:59 on the last day is 00:00:59 UTC that same day.
    const std::pair<const char*, const char*> cases[] = {
        {"9999-12-31T23:30:00-01:00", nullptr},
        {"9999-12-31T23:59:59-00:01", nullptr},
        {"9999-12-31T23:59:59.999-00:01", nullptr},
        {"0001-01-01T00:30:00+01:00", nullptr},
        {"0001-01-01T00:00:00+00:01", nullptr},
        {"0001-01-01T00:00:00.5+00:01", nullptr},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59Z"},
        {"9999-12-31T23:59:59+00:00", "9999-12-31T23:59:59Z"},
        {"9999-12-31T23:59:59-00:00", "9999-12-31T23:59:59Z"},
        {"9999-12-31T22:59:59-01:00", "9999-12-31T23:59:59Z"},
        {"9999-12-31T23:59:59+23:59", "9999-12-31T00:00:59Z"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
        {"0001-01-01T00:00:00.5Z", "0001-01-01T00:00:00Z"},
        {"0001-01-01T00:59:00+00:59", "0001-01-01T00:00:00Z"},
        {"0001-01-01T00:00:00-23:59", "0001-01-01T23:59:00Z"},
    };
    for (const auto& [text, expected] : cases) {
        const auto date = isodate::parse(QString::fromLatin1(text));
        if (!expected) {
            EXPECT_FALSE(date) << text;
            continue;
        }
        ASSERT_TRUE(date) << text;
        EXPECT_EQ(isodate::format(*date), QString::fromLatin1(expected)) << text;
    }
}

// What the reader would reject is never written: the writer refuses it instead.
TEST(IsoDate, WriterRefusesDatesWithoutATextThatReadsBack) {
    // Year 10000; an offset time that is year 10000 in UTC; QDate year -1, the year before 1 since
    // QDate has no year 0; an offset time before year 1 in UTC; and an invalid QDateTime.
    const QDateTime unwritable[] = {
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 30), Qt::OffsetFromUTC, -3600),
        QDateTime(QDate(-1, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(1, 1, 1), QTime(0, 30), Qt::OffsetFromUTC, 3600),
        QDateTime(),
    };
    for (const QDateTime& date : unwritable) {
        EXPECT_FALSE(isodate::writable(date)) << date.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_THROW(isodate::format(date), isodate::UnwritableDate) << date.toString(Qt::ISODateWithMs).toStdString();
    }
    // The last millisecond of 9999 is writable because milliseconds are dropped, and the two
    // offset dates land exactly on the last and first writable seconds in UTC.
    const QDateTime writable[] = {
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(22, 59, 59), Qt::OffsetFromUTC, -3600),
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(1, 1, 1), QTime(1, 0), Qt::OffsetFromUTC, 3600),
    };
    for (const QDateTime& date : writable) {
        ASSERT_TRUE(isodate::writable(date)) << date.toString(Qt::ISODateWithMs).toStdString();
        const auto read = isodate::parse(isodate::format(date));
        ASSERT_TRUE(read) << date.toString(Qt::ISODateWithMs).toStdString();
        // format drops milliseconds, so the read instant equals the date cut to whole seconds, not
        // the date itself.
        EXPECT_EQ(*read, isodate::wholeSeconds(date));
    }
}

// The reader is written by hand for speed; it must accept exactly what the pattern of the form accepts, with the
// same instant, within the writable years. Texts are valid dates with characters replaced, inserted or removed.
TEST(IsoDate, HandWrittenReaderAgreesWithThePatternOfTheForm) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        uR"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d{1,9})?(Z|([+-])(\d{2}):(\d{2})))"));
    // The reference applies the same rules independently. The pattern fixes the form; QDate and
    // QTime refuse impossible days and times such as 30 February or hour 24; offsets above 23:59
    // are refused; and the UTC instant must fall in years 1 to 9999. The fraction is matched but
    // ignored.
    const auto reference = [](const QString& text) -> std::optional<QDateTime> {
        const auto match = pattern.match(text);
        if (!match.hasMatch())
            return std::nullopt;
        const auto number = [&](int group) { return match.capturedView(group).toInt(); };
        const QDate day(number(1), number(2), number(3));
        const QTime time(number(4), number(5), number(6));
        if (!day.isValid() || !time.isValid())
            return std::nullopt;
        int offset = 0;
        if (match.capturedView(7) != u"Z") {
            if (number(9) > 23 || number(10) > 59)
                return std::nullopt;
            // Offset in seconds, negative for a minus sign: -11:30 gives (11 * 60 + 30) * 60 * -1
            // = -41400.
            offset = (number(9) * 60 + number(10)) * 60 * (match.capturedView(8) == u"-" ? -1 : 1);
        }
        // The year check applies after the shift to UTC, matching the cases near years 1 and 9999
        // tested above.
        const QDateTime utc = QDateTime(day, time, Qt::OffsetFromUTC, offset).toUTC();
        if (utc.date().year() < 1 || utc.date().year() > 9999)
            return std::nullopt;
        return utc;
    };
    const QString seeds[] = {"2024-05-01T12:30:00Z", "1999-12-31T23:59:59.5-11:30", "2024-02-29T00:00:00+14:00",
                             "0001-01-01T00:00:00.123456789Z", "9999-12-31T23:59:59Z"};
    // Besides the form's own characters the pool holds lower-case t and z, a space, a newline and
    // non-ASCII characters.
    const QString pool = QString::fromUtf8("0123456789-+:TtZz. \n\xd9\xa3\xef\xbc\x91");
    std::mt19937 random(20240501);
    // below(n) is uniform over 0 to n - 1 and needs n of at least 1. Seeds are at least 20 units
    // long and lose at most two, so every text stays non-empty.
    const auto below = [&random](qsizetype n) {
        return qsizetype(std::uniform_int_distribution<qsizetype>(0, n - 1)(random));
    };
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        QString text = seeds[below(std::size(seeds))];
        // Zero to two edits, so about a third of the texts remain unchanged seeds.
        for (int edits = int(below(3)); edits > 0; --edits) {
            const QChar c = pool[below(pool.size())];
            // Replace, insert or remove one unit at a random place; an insertion may also append
            // at the end.
            switch (below(3)) {
            case 0:
                text[below(text.size())] = c;
                break;
            case 1:
                text.insert(below(text.size() + 1), c);
                break;
            default:
                text.remove(below(text.size()), 1);
            }
        }
        const auto expected = reference(text);
        const auto parsed = isodate::parse(text);
        // ASSERT stops at the first disagreement in acceptance, since there would then be no pair
        // of instants to compare.
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << text.toStdString();
        if (parsed) {
            ++accepted;
            // Milliseconds since the epoch compare the instants whatever each QDateTime is tagged
            // with; neither side keeps the fraction.
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), expected->toMSecsSinceEpoch()) << text.toStdString();
        }
    }
    // The edits must leave enough valid texts to compare instants.
    EXPECT_GT(accepted, 2000);
}

} // namespace
} // namespace hortel
