#include "store/VaultStore.h"

#include "foundation/Json.h"
#include "foundation/SecureBytes.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelopeValidation.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <algorithm>

namespace hortel {

namespace {

const QString legacyStage = QStringLiteral("Synchronisation: Legacy-Sicherung prüfen");

template <typename T> qsizetype conflictingRegisters(const VaultSyncState::Registers<T>& registers) {
    qsizetype count = 0;
    for (const VaultSyncState::Heads<T>& heads : registers) {
        if (heads.size() > 1 &&
            std::any_of(heads.begin(), heads.end(), [](const SyncRevision<T>& head) { return head.value.has_value(); }))
            ++count;
    }
    return count;
}

void dropAcknowledged(QList<SyncPendingFile>& files, const QSet<QString>& acknowledged) {
    files.removeIf([&](const SyncPendingFile& file) { return acknowledged.contains(file.name); });
}

} // namespace

VaultPayload VaultStore::openVaultFile(const QByteArray& bytes, const SymmetricKey& key) {
    const VaultEnvelope envelope = VaultEnvelopeValidation::decode(bytes);
    const SecureBytes plaintext(decrypt(envelope.payload(), key));
    return VaultPayload::fromJson(json::parseObject(plaintext.bytes()));
}

void VaultStore::applyExchange(const SyncExchangeResult& result) {
    if (!vaultKey_ || !vault_.syncState)
        throw VaultSyncError::stale();
    const SymmetricKey& key = *vaultKey_;

    if (usesCloudKit_) {
        if (!vault_.cloudKitSync || !result.backendBinding || *result.backendBinding != vault_.cloudKitSync->binding)
            throw VaultSyncBackendError::accountChanged();
        for (const QString& observed : result.observedVaultIDs) {
            if (observed != vault_.cloudKitSync->vaultID)
                throw VaultSyncBackendError::foreignVault();
        }
    }

    // Remote content enters only as revisions; a received whole-vault copy must merely prove it is ours.
    VaultSyncState working = *vault_.syncState;
    for (const SyncPendingFile& file : result.files) {
        if (usesCloudKit_)
            SyncCommitCodec::validateName(file);
        if (file.name.startsWith(QStringLiteral("bootstrap-"))) {
            const VaultPayload copy = openVaultFile(file.bytes, key);
            if (usesCloudKit_) {
                if (copy.syncState)
                    copy.syncState->validate();
                if (copy.cloudKitSync)
                    copy.cloudKitSync->validate();
            }
        } else {
            working = working.merging(SyncCommitCodec::open(file, key));
        }
    }

    std::optional<QString> legacyWarning = result.legacyWarning;
    if (!usesCloudKit_ && result.legacyCurrent) {
        try {
            const VaultPayload legacy = openVaultFile(*result.legacyCurrent, key);
            if (legacy.syncState) {
                working = working.merging(*legacy.syncState);
            } else {
                VaultSyncState ingested = working;
                ingested.ingestLegacy(legacy.entries, legacy.folders);
                working = std::move(ingested);
            }
        } catch (...) {
            const VaultAccessFailure failure(legacyStage,
                                             knownBackupDirectory_ + QLatin1Char('/') + product_.legacyNames().current,
                                             std::current_exception());
            legacyWarning = failure.errorDescription();
        }
    }

    VaultPayload candidate = vault_;
    qsizetype pending = 0;
    if (usesCloudKit_) {
        if (!candidate.cloudKitSync)
            throw VaultSyncBackendError::migrationRequired();
        VaultCloudKitSyncState cloud = *candidate.cloudKitSync;
        dropAcknowledged(cloud.pending, result.acknowledged);
        for (const SyncPendingFile& file : result.files)
            cloud.seen.insert(file.name);
        if (result.proposedCheckpoint)
            cloud.checkpoint = result.proposedCheckpoint;
        cloud.validate();
        pending = cloud.pending.size();
        candidate.cloudKitSync = std::move(cloud);
    } else {
        QList<SyncPendingFile> outbox = candidate.syncOutbox.value_or(QList<SyncPendingFile>());
        dropAcknowledged(outbox, result.acknowledged);
        const QStringList known = vault_.syncSeen.value_or(QStringList());
        QSet<QString> names(known.begin(), known.end());
        for (const SyncPendingFile& file : result.files)
            names.insert(file.name);
        if (names.size() > VaultCloudKitSyncState::maximumSeenNames)
            throw VaultSyncError::limit();
        QStringList seen(names.begin(), names.end());
        seen.sort();
        pending = outbox.size();
        candidate.syncOutbox = std::move(outbox);
        candidate.syncSeen = std::move(seen);
    }

    project(working, candidate);
    const bool received = working != *vault_.syncState;
    const bool changed = received || candidate.syncOutbox != vault_.syncOutbox ||
                         candidate.syncSeen != vault_.syncSeen || candidate.cloudKitSync != vault_.cloudKitSync;
    if (changed)
        commitPayload(candidate, true);

    ExchangeSummary summary;
    summary.pending = pending;
    summary.acknowledged = result.acknowledged.size();
    summary.received = received;
    summary.more = result.more;
    summary.conflicts = conflictCount(working);
    summary.legacyWarning = legacyWarning;
    setSyncStatus(exchangeStatusText(usesCloudKit_, summary));
}

qsizetype VaultStore::conflictCount(const VaultSyncState& state) {
    return conflictingRegisters(state.entries) + conflictingRegisters(state.folders);
}

QString VaultStore::exchangeStatusText(bool cloudKit, const ExchangeSummary& summary) {
    QString text =
        QStringLiteral("Lokal gespeichert · ") + QString::number(summary.pending) + QStringLiteral(" ausstehend · ");
    if (!cloudKit)
        text += QString::number(summary.acknowledged) + QStringLiteral(" bereitgestellt · ");
    text += summary.received ? QStringLiteral("Änderungen empfangen") : QStringLiteral("keine neuen Änderungen");
    if (summary.more)
        text += QStringLiteral(" · weitere Dateien werden im nächsten Durchlauf geprüft");
    if (summary.conflicts > 0)
        text += QStringLiteral(" · ") + QString::number(summary.conflicts) +
                QStringLiteral(" Konflikte: Varianten und Löschwünsche bleiben erhalten");
    if (cloudKit) {
        text += QStringLiteral(". ");
        text += summary.acknowledged == 0 ? QStringLiteral("iCloud-Abfrage abgeschlossen")
                                          : QStringLiteral("Übertragung an iCloud bestätigt");
        text += QStringLiteral("; Empfang auf anderem Mac noch nicht bestätigt.");
    } else {
        text += QStringLiteral(". Kein Nachweis des Cloud-Uploads oder der Ankunft auf einem anderen Mac.");
    }
    if (summary.legacyWarning)
        text += QStringLiteral(" Legacy-Sicherung nicht geprüft: ") + *summary.legacyWarning;
    return text;
}

} // namespace hortel
