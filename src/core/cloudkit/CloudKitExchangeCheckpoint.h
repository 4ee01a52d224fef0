#pragma once

#include "sync-model/VaultCloudKitConfiguration.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace hortel {

// Where the next exchange resumes the zone's change feed, with everything the change token is valid for: the
// backend, the account and the vault. The store keeps the encoded bytes without looking inside.
struct CloudKitExchangeCheckpoint {
    qint64 version = 1;
    VaultCloudKitConfiguration configuration;
    QByteArray binding;
    QString vaultID;
    std::optional<QByteArray> token;

    static constexpr qsizetype maximumBytes = 262144;
    static constexpr qsizetype maximumTokenBytes = 65536;

    // The shared compact JSON encoding (sorted keys); no "token" key without a token.
    QByteArray encode() const;
    // Required: version, configuration, binding, vaultID; the token may be missing or null; other keys are
    // ignored. Throws json::DecodeError.
    static CloudKitExchangeCheckpoint decode(const QByteArray& bytes);

    // The token an exchange starts its pull with: none without a checkpoint. A checkpoint over maximumBytes is
    // CloudKitCipherError::bounds (not parsed); one of another version, backend, account or vault, or with a
    // token over maximumTokenBytes, is VaultSyncBackendError::accountChanged; decoding errors pass unchanged.
    static std::optional<QByteArray> startingToken(const std::optional<QByteArray>& checkpoint,
                                                   const VaultCloudKitConfiguration& configuration,
                                                   const QByteArray& accountBinding, const QString& vaultID);
};

} // namespace hortel
