/*
 * Encodes and decodes the exchange checkpoint as JSON and decides whether a stored checkpoint may
 * resume the change feed. encode writes the four required keys, and the token only when one is
 * present. decode requires those keys back and base64-decodes the token. startingToken caps the
 * size, decodes, and accepts the token only when version, configuration, account binding and vault
 * all match the current exchange.
 */
#include "cloudkit/CloudKitExchangeCheckpoint.h"

#include "cloudkit/CloudKitCipherError.h"
#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "sync-model/VaultSyncBackendError.h"

#include <QJsonObject>

namespace hortel {

QByteArray CloudKitExchangeCheckpoint::encode() const {
    QJsonObject object{{QStringLiteral("version"), version},
                       {QStringLiteral("configuration"), configuration.toJson()},
                       {QStringLiteral("binding"), json::fromBytes(binding)},
                       {QStringLiteral("vaultID"), vaultID}};
    json::insertOptional(object, QStringLiteral("token"), token, json::fromBytes);
    return json::compact(object);
}

CloudKitExchangeCheckpoint CloudKitExchangeCheckpoint::decode(const QByteArray& bytes) {
    const QJsonObject object = json::parseObject(bytes);
    CloudKitExchangeCheckpoint checkpoint;
    checkpoint.version = json::requireInteger(object, QStringLiteral("version"));
    checkpoint.configuration =
        VaultCloudKitConfiguration::fromJson(json::requireObject(object, QStringLiteral("configuration")));
    checkpoint.binding = json::requireBytes(object, QStringLiteral("binding"));
    checkpoint.vaultID = json::requireString(object, QStringLiteral("vaultID"));
    // A token that is present is read as Latin-1 text and must decode as base64, else the whole
    // checkpoint fails to decode.
    if (const std::optional<QString> token = json::optionalString(object, QStringLiteral("token"))) {
        const std::optional<QByteArray> bytes = base64::decode(token->toLatin1());
        if (!bytes)
            throw json::DecodeError("token: expected base64");
        checkpoint.token = *bytes;
    }
    return checkpoint;
}

std::optional<QByteArray> CloudKitExchangeCheckpoint::startingToken(const std::optional<QByteArray>& checkpoint,
                                                                    const VaultCloudKitConfiguration& configuration,
                                                                    const QByteArray& accountBinding,
                                                                    const QString& vaultID) {
    if (!checkpoint)
        return std::nullopt;
    // The size is checked before parsing, so a checkpoint of 262145 bytes fails with bounds
    // without ever being parsed.
    if (checkpoint->size() > maximumBytes)
        throw CloudKitCipherError::bounds();
    const CloudKitExchangeCheckpoint read = decode(*checkpoint);
    // A token of exactly 65536 bytes still passes. One more byte, or any mismatch, rejects the
    // checkpoint as an account change, so the exchange does not resume from a feed position made
    // for something else.
    if (read.version != 1 || !(read.configuration == configuration) || read.binding != accountBinding ||
        read.vaultID != vaultID || (read.token ? read.token->size() : 0) > maximumTokenBytes)
        throw VaultSyncBackendError::accountChanged();
    return read.token;
}

} // namespace hortel
