#pragma once

#include "sync-model/SyncPendingFile.h"
#include "sync-model/VaultSyncBackendBinding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace hortel {

// What a vault remembers of its synchronisation through the cloud database; kept only inside the sealed payload.
struct VaultCloudKitSyncState {
    VaultSyncBackendBinding binding;
    QString vaultID;
    QList<SyncPendingFile> pending;
    QSet<QString> seen;
    std::optional<QByteArray> checkpoint;

    static constexpr qsizetype maximumSeenNames = 32768;
    static constexpr qsizetype maximumCheckpointBytes = 262144;

    // Checks in a fixed order; the first failure is thrown and nothing is changed.
    void validate() const;

    // "seen" is written sorted, so equal states encode to equal bytes.
    QJsonObject toJson() const;
    // Writes exactly the bytes of json::compact(toJson()).
    void writeJson(json::CompactWriter& writer) const;
    // "binding", "vaultID", "pending" and "seen" required; no validation. Throws json::DecodeError.
    static VaultCloudKitSyncState fromJson(const QJsonObject& object);

    friend bool operator==(const VaultCloudKitSyncState&, const VaultCloudKitSyncState&) = default;
};

} // namespace hortel
