#include "model/VaultEnvelope.h"

#include "foundation/Json.h"

namespace hortel {
namespace {

const QString formatKey = QStringLiteral("format");
const QString saltKey = QStringLiteral("salt");
const QString iterationsKey = QStringLiteral("iterations");
const QString wrappedVaultKeyKey = QStringLiteral("wrappedVaultKey");
const QString payloadKey = QStringLiteral("payload");
const QString exportedAtKey = QStringLiteral("exportedAt");
const QString modifiedAtKey = QStringLiteral("modifiedAt");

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
    json::insertOptional(object, exportedAtKey, exportedAt_, json::fromDate);
    json::insertOptional(object, modifiedAtKey, modifiedAt_, json::fromDate);
    return object;
}

VaultEnvelope VaultEnvelope::fromJson(const QJsonObject& object) {
    return VaultEnvelope(json::requireInteger(object, formatKey), json::requireString(object, saltKey),
                         json::requireInteger(object, iterationsKey),
                         CipherText::fromJson(json::requireObject(object, wrappedVaultKeyKey)),
                         CipherText::fromJson(json::requireObject(object, payloadKey)),
                         json::optionalDate(object, exportedAtKey), json::optionalDate(object, modifiedAtKey));
}

} // namespace hortel
