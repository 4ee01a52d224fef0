/*
 * Reads the compact JSON that CompactWriter writes, moving a raw byte cursor and throwing
 * NotCanonical at any byte the writer would not have put there. Every value reader first calls
 * beforeValue, which demands the comma owed since the previous sibling. Opening a container clears
 * that debt and closing one sets it, so a single needsComma flag carries separator state across
 * nesting. Strings go through quoted, which scans once for the usual unescaped case and passes
 * texts with escapes to quotedWithEscapes. UTF-8 is checked by utf8Scalar, and dates and UUIDs
 * must match their exact written text.
 */
#include "foundation/CompactReader.h"

#include "foundation/IsoDate.h"
#include "foundation/UuidText.h"

#include <QChar>

#include <cstdint>
#include <cstring>
#include <limits>

namespace hortel::json {
namespace {

[[noreturn]] void reject() {
    throw NotCanonical();
}

bool continuation(unsigned char c) {
    return (c & 0xc0) == 0x80;
}

// One scalar value in shortest UTF-8, from `at`, which is moved past it. Overlong forms, surrogates and values
// beyond U+10FFFF are rejected, as Qt's parser rejects them; noncharacters pass, as there.
char32_t utf8Scalar(const char*& at, const char* end) {
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    const auto left = end - at;
    const unsigned char lead = p[0];
    char32_t scalar = 0;
    qsizetype length = 0;
    // Leads 0xc0 and 0xc1 could only start overlong two-byte forms, and 0xf5 and above only values
    // past U+10FFFF, so they fail here. So do continuation bytes used as leads.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        scalar = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        scalar = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        scalar = lead & 0x07;
    } else {
        reject();
    }
    // Checked before any continuation byte is read, so a sequence cut off by the end of the buffer
    // never reads past end.
    if (left < length)
        reject();
    for (qsizetype i = 1; i < length; ++i) {
        if (!continuation(p[i]))
            reject();
        scalar = (scalar << 6) | (p[i] & 0x3f);
    }
    // Two-byte overlongs were already excluded by the 0xc2 lower bound. Example: E0 80 80 decodes
    // to 0, below 0x800, and fails; F4 90 80 80 decodes to 0x110000 and fails the upper bound.
    const bool overlong = (length == 3 && scalar < 0x800) || (length == 4 && scalar < 0x10000);
    if (overlong || QChar::isSurrogate(scalar) || scalar > 0x10ffff)
        reject();
    at += length;
    return scalar;
}

// Only lower-case digits are accepted, the form writeEscaped emits. An upper-case escape fails
// even where Qt would read the same value.
int lowerHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    reject();
}

// Control characters the writer escapes with a letter instead of \u00XX.
bool hasShortEscape(char16_t unit) {
    return unit == '\b' || unit == '\f' || unit == '\n' || unit == '\r' || unit == '\t';
}

} // namespace

CompactReader::CompactReader(QByteArrayView bytes) : cursor(bytes.data()), end(bytes.data() + bytes.size()) {}

void CompactReader::expect(char c) {
    if (cursor == end || *cursor != c)
        reject();
    ++cursor;
}

// A value read after a sibling owes a comma, and reading it makes the next sibling owe one.
void CompactReader::beforeValue() {
    if (needsComma)
        expect(',');
    needsComma = true;
}

void CompactReader::beginObject() {
    beforeValue();
    expect('{');
    // Cleared after the bracket, so the first member or element owes no comma.
    needsComma = false;
}

void CompactReader::endObject() {
    expect('}');
    // A closed container counts as a value just read, so a sibling after it needs a comma.
    needsComma = true;
}

void CompactReader::beginArray() {
    beforeValue();
    expect('[');
    needsComma = false;
}

void CompactReader::endArray() {
    expect(']');
    needsComma = true;
}

bool CompactReader::hasNext() const {
    // Running out of bytes inside an open container is an error, not false.
    if (cursor == end)
        reject();
    return *cursor != '}' && *cursor != ']';
}

void CompactReader::key(QLatin1StringView name) {
    if (!optionalKey(name))
        reject();
}

bool CompactReader::optionalKey(QLatin1StringView name) {
    // Matches the comma, quotes, name and colon in one bounds-checked comparison and consumes
    // nothing on a mismatch, so the caller can try another name. Example: with a comma owed, the
    // name id needs 1 + 2 + 3 = 6 bytes.
    const qsizetype comma = needsComma ? 1 : 0;
    const qsizetype length = comma + name.size() + 3;
    if (end - cursor < length || (comma && cursor[0] != ',') || cursor[comma] != '"' ||
        std::memcmp(cursor + comma + 1, name.data(), size_t(name.size())) != 0 ||
        cursor[comma + 1 + name.size()] != '"' || cursor[comma + 2 + name.size()] != ':')
        return false;
    cursor += length;
    needsComma = false;
    return true;
}

// Map keys may hold any text, so they go through the full string decoder instead of a byte
// comparison.
QString CompactReader::key() {
    if (needsComma)
        expect(',');
    QString name = quoted();
    expect(':');
    needsComma = false;
    return name;
}

QString CompactReader::string() {
    beforeValue();
    return quoted();
}

QByteArrayView CompactReader::asciiString() {
    beforeValue();
    expect('"');
    const char* const start = cursor;
    while (cursor != end && *cursor != '"') {
        const auto c = static_cast<unsigned char>(*cursor);
        // Escapes, control bytes and non-ASCII bytes are refused rather than decoded, so the
        // returned view is the text itself with no conversion.
        if (c == '\\' || c < 0x20 || c >= 0x80)
            reject();
        ++cursor;
    }
    expect('"');
    // cursor - 1 is the closing quote that expect just consumed, so the view covers exactly the
    // bytes between the quotes.
    return QByteArrayView(start, cursor - 1 - start);
}

QString CompactReader::quoted() {
    expect('"');
    const char* const start = cursor;
    // Plain ASCII and UTF-8 without escapes are the usual texts: one scan, then one conversion.
    unsigned highBits = 0;
    // Stops at the closing quote, a backslash or a control byte. highBits ORs every byte, to tell
    // afterwards whether any was non-ASCII.
    while (cursor != end) {
        const auto c = static_cast<unsigned char>(*cursor);
        if (c == '"' || c == '\\' || c < 0x20)
            break;
        highBits |= c;
        ++cursor;
    }
    if (cursor == end)
        reject();
    // A stop at anything but the quote means a backslash or a raw control byte. The slow path
    // decodes the former and rejects the latter.
    if (*cursor != '"')
        return quotedWithEscapes(start);
    const qsizetype length = cursor - start;
    ++cursor;
    // With no byte at 0x80 or above, the text is ASCII, and Latin-1 conversion gives the same
    // units without a UTF-8 check.
    if (!(highBits & 0x80))
        return QString::fromLatin1(start, length);
    // fromUtf8 does not fail on malformed input, so each multi-byte sequence is checked first
    // through utf8Scalar, which throws at the first bad one.
    for (const char* at = start; at != start + length;) {
        if (static_cast<unsigned char>(*at) < 0x80)
            ++at;
        else
            utf8Scalar(at, start + length);
    }
    return QString::fromUtf8(start, length);
}

// Decodes from the start of the text, accepting only the escapes appendQuoted writes: '"', '\\' and the
// control characters, and lone surrogates, which have no UTF-8 form.
QString CompactReader::quotedWithEscapes(const char* start) {
    // Starts over just after the opening quote, so one decoder handles the whole text.
    cursor = start;
    // Never more UTF-16 units than bytes up to the closing quote.
    const char* close = start;
    // This first loop only finds the closing quote. It steps over each escaped byte so an escaped
    // quote does not end the text, and it rejects an unterminated text before anything is
    // allocated.
    for (; close != end && *close != '"'; ++close) {
        if (*close == '\\' && ++close == end)
            reject();
    }
    if (close == end)
        reject();
    QString text(close - start, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    char16_t* const first = out;
    // Whether the previous unit was an escaped high surrogate. An escaped low surrogate is
    // accepted only when it was not.
    bool afterEscapedHighSurrogate = false;
    while (true) {
        if (cursor == end)
            reject();
        const auto c = static_cast<unsigned char>(*cursor);
        if (c == '"') {
            ++cursor;
            break;
        }
        // The writer escapes every control character, so a raw one is not canonical.
        if (c < 0x20)
            reject();
        if (c >= 0x80) {
            const char32_t scalar = utf8Scalar(cursor, end);
            if (QChar::requiresSurrogates(scalar)) {
                *out++ = QChar::highSurrogate(scalar);
                *out++ = QChar::lowSurrogate(scalar);
            } else {
                *out++ = char16_t(scalar);
            }
            afterEscapedHighSurrogate = false;
            continue;
        }
        if (c != '\\') {
            *out++ = c;
            ++cursor;
            afterEscapedHighSurrogate = false;
            continue;
        }
        // The backslash and the kind letter must both be in the buffer before either is read.
        if (end - cursor < 2)
            reject();
        const char kind = cursor[1];
        cursor += 2;
        char16_t unit = 0;
        bool escapedHighSurrogate = false;
        switch (kind) {
        case '"':
            unit = '"';
            break;
        case '\\':
            unit = '\\';
            break;
        case 'b':
            unit = '\b';
            break;
        case 'f':
            unit = '\f';
            break;
        case 'n':
            unit = '\n';
            break;
        case 'r':
            unit = '\r';
            break;
        case 't':
            unit = '\t';
            break;
        case 'u': {
            if (end - cursor < 4)
                reject();
            for (int i = 0; i < 4; ++i)
                unit = char16_t(unit << 4 | lowerHexDigit(cursor[i]));
            cursor += 4;
            // A surrogate pair is written as UTF-8, so an escaped low surrogate never follows an escaped high one.
            const bool control = unit < 0x20 && !hasShortEscape(unit);
            const bool loneLow = QChar::isLowSurrogate(unit) && !afterEscapedHighSurrogate;
            escapedHighSurrogate = QChar::isHighSurrogate(unit);
            if (!control && !loneLow && !escapedHighSurrogate)
                reject();
            break;
        }
        default:
            reject();
        }
        *out++ = unit;
        // Only the unit just written counts: the raw-character paths reset the flag themselves.
        afterEscapedHighSurrogate = escapedHighSurrogate;
    }
    // Shrinks the string from its upper-bound size to the units actually written.
    text.truncate(out - first);
    return text;
}

qint64 CompactReader::integer() {
    beforeValue();
    const bool negative = cursor != end && *cursor == '-';
    if (negative)
        ++cursor;
    if (cursor == end || *cursor < '0' || *cursor > '9')
        reject();
    // No leading zero and no "-0"; the byte after the digits is checked by whatever is read next.
    if (*cursor == '0') {
        if (negative)
            reject();
        ++cursor;
        return 0;
    }
    // A negative number's magnitude may reach 2^63, one past the qint64 maximum, so the minimum
    // reads. Example: -9223372036854775808 fits, and 9223372036854775808 without the sign fails.
    const std::uint64_t bound = std::uint64_t(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    std::uint64_t value = 0;
    while (cursor != end && *cursor >= '0' && *cursor <= '9') {
        const auto digit = std::uint64_t(*cursor - '0');
        // Rejects before multiplying, so value never passes bound: value * 10 + digit <= bound
        // holds exactly when value <= (bound - digit) / 10 in integer division.
        if (value > (bound - digit) / 10)
            reject();
        value = value * 10 + digit;
        ++cursor;
    }
    // 0 - value wraps modulo 2^64 in unsigned arithmetic, so a magnitude of 2^63 converts to the
    // minimum qint64.
    return negative ? qint64(0 - value) : qint64(value);
}

QDateTime CompactReader::date() {
    const QString text = string();
    // Of the forms isodate::parse reads, only "yyyy-MM-ddTHH:mm:ssZ" has 20 characters.
    if (text.size() != 20)
        reject();
    const auto date = isodate::parse(text);
    if (!date)
        reject();
    return *date;
}

QUuid CompactReader::uuid() {
    const auto uuid = parseCanonicalUuidText(string());
    if (!uuid)
        reject();
    return *uuid;
}

// Called after the top-level value, so any trailing byte, whitespace included, is not canonical.
void CompactReader::finish() const {
    if (cursor != end)
        reject();
}

} // namespace hortel::json
