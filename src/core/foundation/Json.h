#pragma once

#include "foundation/SecureBytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <stdexcept>

// Reading and writing the JSON forms of records. Objects keep their members sorted by name, so compact()
// is the shared sorted-key encoding. Readers ignore members they do not define and treat null as absent.
namespace hortel::json {

// A document or member that does not have the expected shape. Callers turn it into their own error.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes QJsonDocument writes, compact or indented, written into storage that is wiped as it grows: records
// carry secrets. The caller wipes the result.
QByteArray compact(const QJsonObject& object);
QByteArray compact(const QJsonArray& array);
QByteArray pretty(const QJsonObject& object);

// The bytes must be one JSON object.
QJsonObject parseObject(const QByteArray& bytes);
QJsonValue parseValue(const QByteArray& bytes);

// Required members: a missing member, null or a value of another type throws DecodeError.
QString requireString(const QJsonObject& object, const QString& key);
qint64 requireInteger(const QJsonObject& object, const QString& key);
bool requireBool(const QJsonObject& object, const QString& key);
QJsonObject requireObject(const QJsonObject& object, const QString& key);
QJsonArray requireArray(const QJsonObject& object, const QString& key);
QDateTime requireDate(const QJsonObject& object, const QString& key);
QUuid requireUuid(const QJsonObject& object, const QString& key);
// Standard base64 bytes.
QByteArray requireBytes(const QJsonObject& object, const QString& key);

// Optional members: missing or null gives nothing; a value of another type throws DecodeError.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key);
std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key);
std::optional<QUuid> optionalUuid(const QJsonObject& object, const QString& key);

// Conversions of single values, for array elements.
QString toString(const QJsonValue& value);
qint64 toInteger(const QJsonValue& value);
QJsonObject toObject(const QJsonValue& value);
QUuid toUuid(const QJsonValue& value);
QDateTime toDate(const QJsonValue& value);

// Throws isodate::UnwritableDate for a date whose text would not read back.
QJsonValue fromDate(const QDateTime& date);
QJsonValue fromUuid(const QUuid& uuid);
QJsonValue fromBytes(const QByteArray& bytes);

// Appends the text as a JSON string literal, quoted and escaped exactly as QJsonDocument writes strings (UTF-8,
// only '"', '\\' and control characters escaped), for writers that produce Qt's bytes without a QJsonDocument.
// The byte array grows as a SecureBuffer does.
void appendQuoted(QByteArray& out, QStringView text);
void appendQuoted(SecureBuffer& out, QStringView text);
// The same for Latin-1 text: plain ASCII, such as base64, is copied as it is.
void appendQuoted(QByteArray& out, QLatin1StringView text);
void appendQuoted(SecureBuffer& out, QLatin1StringView text);

// Writes the member only when a value is present: absent optionals never become null.
template <typename T, typename Convert>
void insertOptional(QJsonObject& object, const QString& key, const std::optional<T>& value, Convert convert) {
    if (value)
        object.insert(key, convert(*value));
}

// Writes the shared compact encoding straight into bytes, for hot paths that would otherwise build a QJsonObject
// only to serialise it. The caller writes members in ascending name order; the bytes then equal compact() of the
// same object, strings escaped exactly as Qt escapes them. What it writes is wiped as the buffer grows and when
// the writer is dropped; bytes handed over by take() are the caller's to wipe.
class CompactWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // Member names are plain ASCII.
    void key(QLatin1StringView name);
    // Any text as a member name, escaped like a string: the keys of maps read from a document.
    void key(QStringView name);
    void string(QStringView text);
    // The bytes as standard base64 text, as fromBytes() writes them.
    void base64Bytes(const QByteArray& bytes);
    // A value another CompactWriter wrote, copied as it is.
    void encoded(QByteArrayView value);
    // The compact encoding of a whole object, for small records that have no direct writer.
    void object(const QJsonObject& object);
    void integer(qint64 number);
    // The same text as fromDate(); a date without a text that reads back throws isodate::UnwritableDate.
    void date(const QDateTime& date);
    void uuid(const QUuid& uuid);

    const QByteArray& bytes() const { return out.bytes(); }
    // Hands the written bytes over and starts afresh.
    QByteArray take();
    void reserve(qsizetype size) { out.reserve(size); }
    void clear();

private:
    void beforeValue();

    SecureBuffer out;
    bool needsComma = false;
};

} // namespace hortel::json
