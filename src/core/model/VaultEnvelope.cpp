/*
 * Serialises and parses the vault envelope. toJson builds a QJsonObject, toPrettyJson writes the
 * same indented text by hand without building a document, and fromJson checks only the shape. Both
 * writers pass each date through dateText, which refuses a date that would not read back.
 */
#include "model/VaultEnvelope.h"

#include "foundation/IsoDate.h"
#include "foundation/Json.h"
#include "model/HortelError.h"

namespace hortel {
namespace {

// Shared by toJson and fromJson so the two agree on every member name; toPrettyJson spells its
// keys itself.
const QString formatKey = QStringLiteral("format");
const QString saltKey = QStringLiteral("salt");
const QString iterationsKey = QStringLiteral("iterations");
const QString wrappedVaultKeyKey = QStringLiteral("wrappedVaultKey");
const QString payloadKey = QStringLiteral("payload");
const QString exportedAtKey = QStringLiteral("exportedAt");
const QString modifiedAtKey = QStringLiteral("modifiedAt");

// A date whose text would not read back would leave a file that no longer opens: such an envelope is refused.
QString dateText(const QDateTime& date) {
    if (!isodate::writable(date))
        throw HortelError::invalidBackup();
    return isodate::format(date);
}

} // namespace

VaultEnvelope::VaultEnvelope(qint64 format, QString salt, qint64 iterations, CipherText wrappedVaultKey,
                             CipherText payload, std::optional<QDateTime> exportedAt,
                             std::optional<QDateTime> modifiedAt)
    : format_(format), salt_(std::move(salt)), iterations_(iterations), wrappedVaultKey_(std::move(wrappedVaultKey)),
      payload_(std::move(payload)), exportedAt_(std::move(exportedAt)), modifiedAt_(std::move(modifiedAt)) {}

QJsonObject VaultEnvelope::toJson() const {
    QJsonObject object{
        {formatKey, format_},
        {saltKey, salt_},
        {iterationsKey, iterations_},
        {wrappedVaultKeyKey, wrappedVaultKey_.toJson()},
        {payloadKey, payload_.toJson()},
    };
    json::insertOptional(object, exportedAtKey, exportedAt_, dateText);
    json::insertOptional(object, modifiedAtKey, modifiedAt_, dateText);
    return object;
}

QByteArray VaultEnvelope::toPrettyJson() const {
    // The layout of QJsonDocument::Indented: members in key order, four spaces per level, ": " after a key,
    // a newline after the closing brace. The members are fixed and flat, so the writer is too.
    const std::optional<QString> exported = exportedAt_ ? std::optional(dateText(*exportedAt_)) : std::nullopt;
    const std::optional<QString> modified = modifiedAt_ ? std::optional(dateText(*modifiedAt_)) : std::nullopt;
    QByteArray out;
    // Sized from the three long texts plus 256 bytes for keys, punctuation, numbers and dates.
    out.reserve(payload_.combined.size() + wrappedVaultKey_.combined.size() + salt_.size() + 256);
    bool first = true;
    // The first member opens the object and each later one starts with a comma, so no trailing
    // comma ever needs removing.
    const auto member = [&out, &first](const char* key) {
        out.append(first ? "{\n    \"" : ",\n    \"").append(key).append("\": ");
        first = false;
    };
    // A box is nested one level deeper, at eight spaces, and its combined text is quoted as
    // Latin-1.
    const auto box = [&out](const CipherText& box) {
        out.append("{\n        \"combined\": ");
        json::appendQuoted(out, QLatin1StringView(box.combined));
        out.append("\n    }");
    };
    // Members follow sorted key order: exportedAt, format, iterations, modifiedAt, payload, salt,
    // wrappedVaultKey.
    if (exported) {
        member("exportedAt");
        json::appendQuoted(out, *exported);
    }
    member("format");
    out.append(QByteArray::number(format_));
    member("iterations");
    out.append(QByteArray::number(iterations_));
    if (modified) {
        member("modifiedAt");
        json::appendQuoted(out, *modified);
    }
    member("payload");
    box(payload_);
    member("salt");
    json::appendQuoted(out, salt_);
    member("wrappedVaultKey");
    box(wrappedVaultKey_);
    out.append("\n}\n");
    return out;
}

VaultEnvelope VaultEnvelope::fromJson(const QJsonObject& object) {
    // A missing or mistyped required member, including either box, throws json::DecodeError; the
    // dates are optional and arrive as nullopt when absent.
    return VaultEnvelope(json::requireInteger(object, formatKey), json::requireString(object, saltKey),
                         json::requireInteger(object, iterationsKey),
                         CipherText::fromJson(json::requireObject(object, wrappedVaultKeyKey)),
                         CipherText::fromJson(json::requireObject(object, payloadKey)),
                         json::optionalDate(object, exportedAtKey), json::optionalDate(object, modifiedAtKey));
}

} // namespace hortel
