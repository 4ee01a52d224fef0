#include "foundation/Json.h"

#include "foundation/Base64.h"
#include "foundation/IsoDate.h"
#include "foundation/UuidText.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace hortel::json {
namespace {

[[noreturn]] void fail(const QString& key, const char* what) {
    throw DecodeError(QStringLiteral("%1: %2").arg(key, QLatin1String(what)).toStdString());
}

QJsonValue member(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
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

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
QByteArray compact(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}
QByteArray pretty(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QJsonValue parseValue(const QByteArray& bytes) {
    // Wrapped in an array so that top-level scalars parse too.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + bytes + "]", &error);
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
    const auto bytes = base64::decode(requireString(object, key).toLatin1());
    if (!bytes)
        fail(key, "expected base64");
    return *bytes;
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key) {
    const auto value = optionalMember(object, key);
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

QJsonValue fromDate(const QDateTime& date) {
    return isodate::format(date);
}
QJsonValue fromUuid(const QUuid& uuid) {
    return uuidText(uuid);
}
QJsonValue fromBytes(const QByteArray& bytes) {
    return QString::fromLatin1(base64::encode(bytes));
}

} // namespace hortel::json
