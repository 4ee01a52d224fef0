#pragma once

#include "core/store/StoreTestSupport.h"

#include "foundation/Json.h"
#include "foundation/SecureBytes.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelopeValidation.h"
#include "sync-model/SyncCommitCodec.h"

#include <QSignalSpy>

namespace hortel::testing {

// A store with an open session over a real vault file: the payload sealed under a vault key the test knows,
// that key wrapped under a random master key (no password derivation needed), written where the store reads.
class UnlockedStoreFixture : public StoreFixture {
protected:
    // Writes the vault file for the payload and opens a session on it; returns the file's bytes.
    QByteArray openVault(const VaultPayload& payload, const Adjust& adjust = {}) {
        store = makeStore(adjust);
        const QByteArray bytes = sealedVaultFile(payload);
        files.put(vaultPath, bytes);
        VaultStoreTestAccess::openSession(*store, key, payload, bytes);
        return bytes;
    }

    QByteArray sealedVaultFile(const VaultPayload& payload) const {
        const SymmetricKey master = SymmetricKey::random();
        QByteArray raw = key.rawBytes();
        const CipherText wrapped = encrypt(raw, master);
        secureWipe(raw);
        const VaultEnvelope envelope(1, randomBase64(32), 600000, wrapped, encrypt(payload.encodedForSealing(), key));
        return VaultStore::prettyEncoded(envelope);
    }

    // The payload sealed in the vault file on disk.
    VaultPayload payloadOnDisk() const {
        const VaultEnvelope envelope = VaultEnvelopeValidation::decode(*files.file(vaultPath));
        return VaultPayload::fromJson(json::parseObject(decrypt(envelope.payload(), key)));
    }

    QStringList rescueCopies() const {
        QStringList found;
        const QString prefix = folder + QLatin1Char('/') + store->product().legacyNames().rescuePrefix;
        for (const QString& path : files.paths())
            if (path.startsWith(prefix))
                found << path;
        return found;
    }

    // The state sealed in a commit file of the outbox.
    VaultSyncState opened(const SyncPendingFile& file) const { return SyncCommitCodec::open(file, key); }

    const VaultSyncState& syncState() const { return *store->vault().syncState; }

    static VaultEntry entry(const QString& title, EntryKind kind = EntryKind::login,
                            std::optional<QUuid> folderID = std::nullopt) {
        VaultEntry e;
        e.title = title;
        e.kind = kind;
        e.folderID = folderID;
        e.updatedAt = QDateTime(QDate(2023, 1, 1), QTime(8, 0), Qt::UTC);
        return e;
    }

    // A payload whose state records the items as this is not: one revision each by another writer.
    static VaultPayload withRevisions(const QList<Folder>& folders, const QList<VaultEntry>& entries) {
        VaultSyncState state;
        const QUuid other = QUuid::createUuid();
        quint64 counter = 0;
        for (const Folder& folder : folders)
            state.setFolder(folder.id, folder, {}, other, ++counter);
        for (const VaultEntry& e : entries)
            state.setEntry(e.id, e, {}, other, ++counter);
        VaultPayload payload;
        VaultStore::project(state, payload);
        return payload;
    }

    SymmetricKey key = SymmetricKey::random();
    std::unique_ptr<VaultStore> store;
};

} // namespace hortel::testing
