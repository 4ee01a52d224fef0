#pragma once

#include "model/Folder.h"
#include "model/VaultEntry.h"
#include "sync-model/SyncPendingFile.h"
#include "sync-model/VaultCloudKitSyncState.h"
#include "sync-model/VaultSyncState.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

namespace hortel {

// The decrypted content of a vault: folders, entries and the synchronisation bookkeeping that travels with them.
// An absent list differs from an empty one.
struct VaultPayload {
    QList<Folder> folders;
    QList<VaultEntry> entries;
    std::optional<VaultSyncState> syncState;
    std::optional<QList<SyncPendingFile>> syncOutbox;
    std::optional<QStringList> syncSeen;
    std::optional<VaultCloudKitSyncState> cloudKitSync;

    // The largest payload JSON whose sealed box still passes envelope validation.
    static constexpr qsizetype maximumJsonBytes = 8388608;

    QJsonObject toJson() const;
    // Writes exactly the bytes of json::compact(toJson()).
    // With `known`, a state it encodes is copied from its bytes instead of written again.
    void writeJson(json::CompactWriter& writer, const EncodedSyncState* known = nullptr) const;
    // "folders" and "entries" required; the rest optional, null read as absent; other keys ignored.
    // Throws json::DecodeError (and the nested records' errors); no partial payload is produced.
    static VaultPayload fromJson(const QJsonObject& object);

    // The shared compact encoding, refused with VaultSyncError::limit when it could not be sealed and read back.
    QByteArray encodedForSealing(const EncodedSyncState* known = nullptr) const;

    friend bool operator==(const VaultPayload&, const VaultPayload&) = default;
};

} // namespace hortel
