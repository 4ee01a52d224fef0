/*
 * Moves JSON between Qt's document classes and byte buffers. Reading parses with QJsonDocument,
 * and the require and optional helpers treat an absent member and a null one alike, naming the key
 * in the DecodeError. Writing does not go through QJsonDocument. writeValue lays values out
 * compact or indented into a SecureBuffer, and CompactWriter streams values straight into one.
 * Both share appendQuoted, so strings are escaped in the one form CompactReader reads back. Base64
 * payloads are encoded directly into the output buffer.
 */
#include "foundation/Json.h"

#include "foundation/Base64.h"
#include "foundation/IsoDate.h"
#include "foundation/UuidText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace hortel::json {
namespace {

// Prefixes the member name, so the message names the field. The to* helpers, reached through the
// require functions, throw without the key.
[[noreturn]] void fail(const QString& key, const char* what) {
    throw DecodeError(QStringLiteral("%1: %2").arg(key, QLatin1String(what)).toStdString());
}

QJsonValue member(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    // A null member counts as missing, so omitting a member and writing null read the same.
    if (it == object.constEnd() || it->isNull())
        fail(key, "missing");
    return *it;
}

std::optional<QJsonValue> optionalMember(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

} // namespace

QJsonValue parseValue(const QByteArray& bytes) {
    // Wrapped in an array so that top-level scalars parse too; the copy is wiped like the bytes it copies.
    SecureBuffer wrapped;
    // Reserved up front for the content and both brackets, so the appends need no growth.
    wrapped.reserve(bytes.size() + 2);
    wrapped.append('[').append(bytes).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped.bytes(), &error);
    // The single-element check rejects input such as 1,2, which parses only because of the added
    // brackets, and empty input, which becomes [].
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        throw DecodeError("not a JSON value");
    return document.array().at(0);
}

QJsonObject parseObject(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodeError("not a JSON object");
    return document.object();
}

QString toString(const QJsonValue& value) {
    if (!value.isString())
        throw DecodeError("expected a string");
    return value.toString();
}

qint64 toInteger(const QJsonValue& value) {
    if (!value.isDouble())
        throw DecodeError("expected a number");
    const QVariant variant = value.toVariant();
    // A number held as an integer is returned exactly. Only other numbers take the double test
    // below.
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return variant.toLongLong();
    const double number = value.toDouble();
    // Doubles that hold a whole number within the exactly representable range count as integers.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        throw DecodeError("expected an integer");
    return qint64(number);
}

QJsonObject toObject(const QJsonValue& value) {
    if (!value.isObject())
        throw DecodeError("expected an object");
    return value.toObject();
}

QUuid toUuid(const QJsonValue& value) {
    const auto uuid = parseUuidText(toString(value));
    if (!uuid)
        throw DecodeError("expected a UUID");
    return *uuid;
}

QDateTime toDate(const QJsonValue& value) {
    const auto date = isodate::parse(toString(value));
    if (!date)
        throw DecodeError("expected an ISO 8601 date");
    return *date;
}

QString requireString(const QJsonObject& object, const QString& key) {
    return toString(member(object, key));
}
qint64 requireInteger(const QJsonObject& object, const QString& key) {
    return toInteger(member(object, key));
}

bool requireBool(const QJsonObject& object, const QString& key) {
    const QJsonValue value = member(object, key);
    if (!value.isBool())
        fail(key, "expected a Boolean");
    return value.toBool();
}

QJsonObject requireObject(const QJsonObject& object, const QString& key) {
    return toObject(member(object, key));
}

QJsonArray requireArray(const QJsonObject& object, const QString& key) {
    const QJsonValue value = member(object, key);
    if (!value.isArray())
        fail(key, "expected an array");
    return value.toArray();
}

QDateTime requireDate(const QJsonObject& object, const QString& key) {
    return toDate(member(object, key));
}
QUuid requireUuid(const QJsonObject& object, const QString& key) {
    return toUuid(member(object, key));
}

QByteArray requireBytes(const QJsonObject& object, const QString& key) {
    // toLatin1 turns characters outside Latin-1 into '?', which the strict decoder rejects as
    // outside the alphabet.
    const auto bytes = base64::decode(requireString(object, key).toLatin1());
    if (!bytes)
        fail(key, "expected base64");
    return *bytes;
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key) {
    const auto value = optionalMember(object, key);
    // A member that is present is still type-checked: a wrong type throws instead of reading as
    // absent.
    return value ? std::optional(toString(*value)) : std::nullopt;
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key) {
    const auto value = optionalMember(object, key);
    return value ? std::optional(toInteger(*value)) : std::nullopt;
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key) {
    const auto value = optionalMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isBool())
        fail(key, "expected a Boolean");
    return value->toBool();
}

std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key) {
    const auto value = optionalMember(object, key);
    return value ? std::optional(toDate(*value)) : std::nullopt;
}

std::optional<QUuid> optionalUuid(const QJsonObject& object, const QString& key) {
    const auto value = optionalMember(object, key);
    return value ? std::optional(toUuid(*value)) : std::nullopt;
}

namespace {

// True when no unit needs an escape or a multi-byte form. No early exit, so the loop vectorises.
bool plainAscii(QStringView text) {
    const char16_t* src = text.utf16();
    unsigned special = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const std::uint16_t u = src[i];
        // Each comparison gives 0 or 1, ORed into special, so a single flagged unit makes the
        // result false.
        special |= (u < 0x20) | (u >= 0x80) | (u == '"') | (u == '\\');
    }
    return special == 0;
}

// The same over Latin-1 bytes.
bool plainAscii(QLatin1StringView text) {
    unsigned special = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        special |= (u < 0x20) | (u >= 0x80) | (u == '"') | (u == '\\');
    }
    return special == 0;
}

// Writes the escaped text without quotes from `cursor`, which has room for six bytes per UTF-16 unit, and
// returns where it stopped.
char* writeEscaped(char* cursor, QStringView text) {
    static constexpr char hex[] = "0123456789abcdef";
    const char16_t* src = text.utf16();
    const char16_t* const end = src + text.size();
    while (src != end) {
        const char16_t u = *src++;
        if (u >= 0x20 && u < 0x80 && u != '"' && u != '\\') {
            *cursor++ = char(u);
        } else if (u < 0x80) {
            *cursor++ = '\\';
            switch (u) {
            case '"':
                *cursor++ = '"';
                break;
            case '\\':
                *cursor++ = '\\';
                break;
            case '\b':
                *cursor++ = 'b';
                break;
            case '\f':
                *cursor++ = 'f';
                break;
            case '\n':
                *cursor++ = 'n';
                break;
            case '\r':
                *cursor++ = 'r';
                break;
            case '\t':
                *cursor++ = 't';
                break;
            default:
                *cursor++ = 'u';
                *cursor++ = '0';
                *cursor++ = '0';
                *cursor++ = hex[u >> 4];
                *cursor++ = hex[u & 0xf];
            }
        } else if (u < 0x800) {
            *cursor++ = char(0xc0 | (u >> 6));
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            *cursor++ = char(0xe0 | (u >> 12));
            *cursor++ = char(0x80 | ((u >> 6) & 0x3f));
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
            // A high surrogate followed by a low one forms a pair, consumed together and written
            // as one four-byte UTF-8 sequence.
            const char32_t c = QChar::surrogateToUcs4(u, *src++);
            *cursor++ = char(0xf0 | (c >> 18));
            *cursor++ = char(0x80 | ((c >> 12) & 0x3f));
            *cursor++ = char(0x80 | ((c >> 6) & 0x3f));
            *cursor++ = char(0x80 | (c & 0x3f));
        } else {
            // A lone surrogate has no UTF-8 form; Qt writes it as an escape.
            *cursor++ = '\\';
            *cursor++ = 'u';
            *cursor++ = hex[u >> 12];
            *cursor++ = hex[(u >> 8) & 0xf];
            *cursor++ = hex[(u >> 4) & 0xf];
            *cursor++ = hex[u & 0xf];
        }
    }
    return cursor;
}

} // namespace

void appendQuoted(SecureBuffer& out, QStringView text) {
    if (plainAscii(text)) {
        // Base64 boxes of several megabytes take this path: one byte per unit, a straight narrowing copy.
        char* cursor = out.extend(text.size() + 2);
        *cursor++ = '"';
        const char16_t* src = text.utf16();
        for (qsizetype i = 0; i < text.size(); ++i)
            cursor[i] = char(src[i]);
        cursor[text.size()] = '"';
        return;
    }
    // At most six bytes per UTF-16 unit plus the quotes: written through a pointer, then cut to size.
    char* cursor = out.extend(6 * text.size() + 2);
    *cursor++ = '"';
    cursor = writeEscaped(cursor, text);
    *cursor++ = '"';
    // The worst case was reserved, because the written length is known only after escaping, and
    // the unused tail is cut off here. Example: a followed by a line break reserves 6 * 2 + 2 = 14
    // bytes and keeps 5.
    out.truncate(cursor - out.bytes().constData());
}

void appendQuoted(SecureBuffer& out, QLatin1StringView text) {
    if (!plainAscii(text)) {
        // Latin-1 bytes at 0x80 or above need multi-byte UTF-8, and controls and quotes need
        // escapes. Such text is widened to UTF-16 and takes the general path.
        appendQuoted(out, QStringView(QString(text)));
        return;
    }
    char* cursor = out.extend(text.size() + 2);
    *cursor++ = '"';
    std::copy(text.begin(), text.end(), cursor);
    cursor[text.size()] = '"';
}

void appendQuoted(QByteArray& out, QStringView text) {
    // out is emptied through std::exchange and its bytes handed to a SecureBuffer for the append,
    // then taken back, so both overloads share one writer.
    SecureBuffer buffer(std::exchange(out, QByteArray()));
    appendQuoted(buffer, text);
    out = buffer.take();
}

void appendQuoted(QByteArray& out, QLatin1StringView text) {
    SecureBuffer buffer(std::exchange(out, QByteArray()));
    appendQuoted(buffer, text);
    out = buffer.take();
}

namespace {

// QJsonDocument's layout: compact, or four spaces per level with ": " after a key and each member on a line.
void writeValue(SecureBuffer& out, const QJsonValue& value, int indent, bool compact);

void writeIndent(SecureBuffer& out, int indent) {
    // Compact writing keeps indent at 0 throughout, so there this extends by zero bytes.
    const qsizetype count = 4 * qsizetype(indent);
    std::memset(out.extend(count), ' ', size_t(count));
}

void writeNumber(SecureBuffer& out, const QJsonValue& value) {
    const QVariant number = value.toVariant();
    // Integer-typed numbers print exactly. Other finite doubles use the shortest text that reads
    // back as the same double.
    if (number.typeId() == QMetaType::LongLong || number.typeId() == QMetaType::Int) {
        out.append(QByteArray::number(number.toLongLong()));
        return;
    }
    const double d = value.toDouble();
    // JSON has no infinities or NaN; Qt writes them as null.
    out.append(std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest) : QByteArray("null"));
}

void writeArrayContent(SecureBuffer& out, const QJsonArray& array, int indent, bool compact) {
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (i > 0)
            out.append(compact ? QByteArrayView(",") : QByteArrayView(",\n"));
        writeIndent(out, indent);
        writeValue(out, array.at(i), indent, compact);
    }
    // The closing line break follows only content. In an empty container the opening line break is
    // followed directly by the closing bracket's indent.
    if (!compact && !array.isEmpty())
        out.append('\n');
}

void writeObjectContent(SecureBuffer& out, const QJsonObject& object, int indent, bool compact) {
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it != object.constBegin())
            out.append(compact ? QByteArrayView(",") : QByteArrayView(",\n"));
        writeIndent(out, indent);
        appendQuoted(out, it.key());
        out.append(compact ? QByteArrayView(":") : QByteArrayView(": "));
        writeValue(out, it.value(), indent, compact);
    }
    if (!compact && !object.isEmpty())
        out.append('\n');
}

void writeValue(SecureBuffer& out, const QJsonValue& value, int indent, bool compact) {
    // Members sit one level deeper than their brackets, which stay at the caller's level. Compact
    // output never raises the level.
    const int inner = compact ? indent : indent + 1;
    switch (value.type()) {
    case QJsonValue::Bool:
        out.append(value.toBool() ? QByteArrayView("true") : QByteArrayView("false"));
        break;
    case QJsonValue::Double:
        writeNumber(out, value);
        break;
    case QJsonValue::String:
        appendQuoted(out, value.toString());
        break;
    case QJsonValue::Array:
        out.append(compact ? QByteArrayView("[") : QByteArrayView("[\n"));
        writeArrayContent(out, value.toArray(), inner, compact);
        writeIndent(out, indent);
        out.append(']');
        break;
    case QJsonValue::Object:
        out.append(compact ? QByteArrayView("{") : QByteArrayView("{\n"));
        writeObjectContent(out, value.toObject(), inner, compact);
        writeIndent(out, indent);
        out.append('}');
        break;
    // Null and undefined values both write null.
    default:
        out.append(QByteArrayView("null"));
    }
}

QByteArray written(const QJsonValue& value, bool compact) {
    SecureBuffer out;
    writeValue(out, value, 0, compact);
    // A document written indented ends with a line break.
    if (!compact)
        out.append('\n');
    return out.take();
}

} // namespace

QByteArray compact(const QJsonObject& object) {
    return written(object, true);
}
QByteArray compact(const QJsonArray& array) {
    return written(array, true);
}
QByteArray pretty(const QJsonObject& object) {
    return written(object, false);
}

// Follows the same comma rule as CompactReader::beforeValue, so the reader's expectations match
// the written bytes exactly.
void CompactWriter::beforeValue() {
    if (needsComma)
        out.append(',');
    needsComma = true;
}

void CompactWriter::beginObject() {
    beforeValue();
    out.append('{');
    needsComma = false;
}

void CompactWriter::endObject() {
    out.append('}');
    needsComma = true;
}

void CompactWriter::beginArray() {
    beforeValue();
    out.append('[');
    needsComma = false;
}

void CompactWriter::endArray() {
    out.append(']');
    needsComma = true;
}

void CompactWriter::key(QLatin1StringView name) {
    if (needsComma)
        out.append(',');
    // The name is copied raw, without escaping. Only names that need no escape belong here,
    // matching the raw comparison in CompactReader::optionalKey.
    out.append('"').append(QByteArrayView(name.data(), name.size())).append(QByteArrayView("\":"));
    needsComma = false;
}

void CompactWriter::key(QStringView name) {
    if (needsComma)
        out.append(',');
    appendQuoted(out, name);
    out.append(':');
    needsComma = false;
}

void CompactWriter::string(QStringView text) {
    beforeValue();
    appendQuoted(out, text);
}

void CompactWriter::integer(qint64 number) {
    beforeValue();
    out.append(QByteArray::number(number));
}

void CompactWriter::date(const QDateTime& date) {
    // Checked before anything is appended and before beforeValue, so an unwritable date leaves
    // both the output and the comma state unchanged.
    if (!isodate::writable(date))
        throw isodate::UnwritableDate();
    const QDateTime utc = isodate::wholeSeconds(date);
    const QDate day = utc.date();
    const QTime time = utc.time();
    char text[] = "\"0000-00-00T00:00:00Z\"";
    // Fills digits right to left into the fixed template, and writable bounds the year to four
    // digits. Example: month 5 at offset 6 writes 5 at offset 7, then 0 at offset 6.
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(1, day.year(), 4);
    put(6, day.month(), 2);
    put(9, day.day(), 2);
    put(12, time.hour(), 2);
    put(15, time.minute(), 2);
    put(18, time.second(), 2);
    beforeValue();
    // sizeof counts the terminating NUL, hence the -1: 22 bytes, the 20-character date and its two
    // quotes.
    out.append(QByteArrayView(text, sizeof(text) - 1));
}

void CompactWriter::uuid(const QUuid& uuid) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Upper-case hex goes into a fixed template, and each ++cursor steps over a hyphen already in
    // place.
    char text[] = "\"00000000-0000-0000-0000-000000000000\"";
    char* cursor = text + 1;
    const auto put = [&cursor](quint64 value, int digits) {
        for (int i = digits - 1; i >= 0; --i)
            *cursor++ = hex[(value >> (4 * i)) & 0xf];
    };
    put(uuid.data1, 8);
    ++cursor;
    put(uuid.data2, 4);
    ++cursor;
    put(uuid.data3, 4);
    ++cursor;
    // The first two bytes of data4 form the fourth group of four digits, and the last six form the
    // final group of twelve.
    put(quint64(uuid.data4[0]) << 8 | uuid.data4[1], 4);
    ++cursor;
    for (int i = 2; i < 8; ++i)
        put(uuid.data4[i], 2);
    beforeValue();
    out.append(QByteArrayView(text, sizeof(text) - 1));
}

void CompactWriter::base64Bytes(const QByteArray& bytes) {
    beforeValue();
    // Encoded in place: boxes of several megabytes pass through here.
    const qsizetype length = base64::encodedLength(bytes.size());
    // Reserves the exact encoded length plus two quotes, and encodeInto writes straight into it.
    // Example: 5 bytes encode to ((5 + 2) / 3) * 4 = 8 characters, so 10 bytes are reserved.
    char* cursor = out.extend(length + 2);
    cursor[0] = '"';
    base64::encodeInto(bytes, cursor + 1);
    cursor[length + 1] = '"';
}

void CompactWriter::encoded(QByteArrayView value) {
    beforeValue();
    // The bytes are appended unchanged after any comma, so they must already be one complete
    // compact value.
    out.append(value);
}

void CompactWriter::object(const QJsonObject& object) {
    beforeValue();
    // Compact mode at indent 0 gives the same bytes compact(object) would, here embedded as one
    // value.
    writeValue(out, object, 0, true);
}

QByteArray CompactWriter::take() {
    // Resets the comma state along with the buffer, so the next document starts with no separator.
    needsComma = false;
    return out.take();
}

void CompactWriter::clear() {
    // Drops the written bytes and the comma debt together, so writing can begin again from an
    // empty state.
    out.clear();
    needsComma = false;
}

QJsonValue fromDate(const QDateTime& date) {
    // Throws UnwritableDate through format for a date with no text that reads back.
    return isodate::format(date);
}
QJsonValue fromUuid(const QUuid& uuid) {
    return uuidText(uuid);
}
QJsonValue fromBytes(const QByteArray& bytes) {
    // Base64 text is ASCII, so the Latin-1 conversion is exact.
    return QString::fromLatin1(base64::encode(bytes));
}

} // namespace hortel::json
