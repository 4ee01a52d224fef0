/*
 * Converts instants to and from the one text form this system writes, keeping the written range to
 * years 1 to 9999 in UTC. writable and format both go through wholeSeconds, so checking and
 * writing see the same truncated UTC instant. parse reads the wider input forms by hand and turns
 * any offset into UTC. It checks the same year range, so whatever it returns formats again.
 */
#include "foundation/IsoDate.h"

namespace hortel::isodate {

QDateTime wholeSeconds(const QDateTime& date) {
    const qint64 msecs = date.toMSecsSinceEpoch();
    // Rounds toward negative infinity, not toward zero, so an instant before the epoch is not
    // moved forward. Example: -500 ms gives -((500 + 999) / 1000) = -1 s, and -1000 ms stays -1 s.
    const qint64 seconds = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

namespace {

bool withinWritableYears(const QDateTime& utc) {
    const int year = utc.date().year();
    return year >= 1 && year <= 9999;
}

} // namespace

bool writable(const QDateTime& date) {
    // Checks the same truncated UTC instant that format writes, so the two always agree.
    return date.isValid() && withinWritableYears(wholeSeconds(date));
}

QString format(const QDateTime& date) {
    if (!writable(date))
        throw UnwritableDate();
    return wholeSeconds(date).toString(u"yyyy-MM-ddTHH:mm:ss'Z'");
}

std::optional<QDateTime> parse(QStringView text) {
    // The fixed form yyyy-MM-ddTHH:mm:ss, an optional fraction of 1 to 9 digits, then "Z" or ±HH:mm. Read by
    // hand: this runs for every entry and revision when a vault opens.
    qsizetype at = 0;
    const auto digits = [&](qsizetype count, int& value) {
        if (text.size() - at < count)
            return false;
        value = 0;
        // Advances the shared position as it reads. A failed field returns nullopt at once, so a
        // position left mid-field is never used.
        for (const qsizetype end = at + count; at < end; ++at) {
            const char16_t c = text[at].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    };
    const auto literal = [&](char16_t c) {
        if (at == text.size() || text[at].unicode() != c)
            return false;
        ++at;
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(4, year) || !literal(u'-') || !digits(2, month) || !literal(u'-') || !digits(2, day) ||
        !literal(u'T') || !digits(2, hour) || !literal(u':') || !digits(2, minute) || !literal(u':') ||
        !digits(2, second))
        return std::nullopt;
    if (literal(u'.')) {
        const qsizetype start = at;
        // Reads up to ten digits, so a run of ten or more is caught here. The fraction's value is
        // never kept, which drops it from the result.
        while (at < text.size() && at - start < 10 && text[at].unicode() >= u'0' && text[at].unicode() <= u'9')
            ++at;
        if (at == start || at - start > 9)
            return std::nullopt;
    }
    int offsetSeconds = 0;
    bool zulu = false;
    if (literal(u'Z')) {
        zulu = true;
    } else {
        // The sign is looked at before literal consumes it.
        const bool negative = at < text.size() && text[at].unicode() == u'-';
        if (!literal(u'+') && !literal(u'-'))
            return std::nullopt;
        int hours = 0, minutes = 0;
        if (!digits(2, hours) || !literal(u':') || !digits(2, minutes))
            return std::nullopt;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Example: -05:30 gives (5 * 60 + 30) * 60 * -1 = -19800 seconds.
        offsetSeconds = (hours * 60 + minutes) * 60 * (negative ? -1 : 1);
    }
    if (at != text.size())
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // QDate and QTime reject fields the digit reader lets through, such as month 13, February 30,
    // hour 24 or second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (zulu)
        return QDateTime(date, time, Qt::UTC);
    const QDateTime local(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!local.isValid())
        return std::nullopt;
    // An offset can carry the instant past either end of the years: its text would not read again once written.
    const QDateTime utc = local.toUTC();
    if (!withinWritableYears(utc))
        return std::nullopt;
    return utc;
}

} // namespace hortel::isodate
