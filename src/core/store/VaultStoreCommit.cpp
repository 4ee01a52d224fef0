#include "store/VaultStore.h"

#include "foundation/CacheCheck.h"
#include "foundation/Json.h"
#include "foundation/SecureBytes.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelopeValidation.h"
#include "scheduling/OwnThread.h"
#include "store/VaultStoreInternals.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <future>

namespace hortel {

namespace {

const QString commitSuffix = QStringLiteral(".commit");
const QString unclearWriteReason =
    QStringLiteral("Der Schreibabschluss war nicht eindeutig. Der verschlüsselte Dateistand und die Rettungskopie "
                   "bleiben erhalten; bitte erneut entsperren.");

// Field by field: an envelope has no equality of its own.
bool sameEnvelope(const VaultEnvelope& a, const VaultEnvelope& b) {
    return a.format() == b.format() && a.salt() == b.salt() && a.iterations() == b.iterations() &&
           a.wrappedVaultKey().combined == b.wrappedVaultKey().combined &&
           a.payload().combined == b.payload().combined && a.exportedAt() == b.exportedAt() &&
           a.modifiedAt() == b.modifiedAt();
}

// Every commit still waiting in the outbox must be contained in the new state, which then replaces them all.
// The state has passed validation, and so has what open() returns or this session sealed, so neither is
// validated again; the commit this session sealed last need not be opened to know its state.
QList<SyncPendingFile> replacePendingCommits(const QList<SyncPendingFile>& outbox, const VaultSyncState& state,
                                             const SymmetricKey& key, const std::optional<SyncPendingFile>& sealed,
                                             const VaultSyncState& sealedState) {
    QList<SyncPendingFile> kept;
    for (const SyncPendingFile& file : outbox) {
        if (!file.name.endsWith(commitSuffix)) {
            kept.append(file);
            continue;
        }
        const bool reused = sealed && file == *sealed;
        const VaultSyncState pending = reused ? cachecheck::verified(
                                                    "the state of the commit sealed last", [&] { return sealedState; },
                                                    [&] { return SyncCommitCodec::open(file, key); })
                                              : SyncCommitCodec::open(file, key);
        if (!state.absorbs(pending))
            throw VaultSyncError::invalid();
    }
    return kept;
}

// A commit file sealed from a validated state, with the state's encoding for the payload that carries it.
struct SealedCommit {
    SyncPendingFile file;
    EncodedSyncState encoded;
};

// Seals the commit on a thread of its own while the caller projects the state and checks the outbox: sealing is
// pure and needs nothing of them. The caller waits for it before it uses the result or leaves, also by an error,
// so its errors come after those of the steps that precede it.
std::future<SealedCommit> sealAside(const VaultSyncState& state, const SymmetricKey& key) {
    return onOwnThread([&state, &key] {
        SealedCommit sealed;
        sealed.file = SyncCommitCodec::sealValidated(state, key, &sealed.encoded);
        return sealed;
    });
}

} // namespace

std::optional<VaultSyncState> VaultStore::stateForMutation() {
    if (vault_.syncState) {
        vault_.syncState->validate(checkedRevisions());
        return vault_.syncState;
    }
    try {
        VaultSyncState state;
        state.ingestLegacy(vault_.entries, vault_.folders);
        const qint64 estimate = json::compact(vault_.toJson()).size() + 2 * json::compact(state.toJson()).size() +
                                2 * (authenticatedData_ ? authenticatedData_->size() : 0);
        if (estimate > legacyStateEstimateLimit)
            throw VaultSyncError::limit();
        return state;
    } catch (const VaultSyncError& error) {
        if (error.code() != VaultSyncError::Code::limit)
            throw;
        setSyncStatus(QStringLiteral("Lokal weiter verfügbar. Dieser ältere Hortel überschreitet die "
                                     "Synchronisationsgrenzen; keine Daten wurden entfernt."));
        return std::nullopt;
    }
}

std::uint64_t VaultStore::nextSyncCounter() {
    return advanceSyncCounter(syncCounter_);
}

std::uint64_t VaultStore::advanceSyncCounter(std::uint64_t& counter) {
    if (counter == std::numeric_limits<std::uint64_t>::max())
        throw VaultSyncError::limit();
    return ++counter;
}

void VaultStore::project(const VaultSyncState& state, VaultPayload& payload) {
    SyncProjection projection = state.projection();
    payload.entries = std::move(projection.entries);
    payload.folders = std::move(projection.folders);
    payload.syncState = state;
}

VaultStore::SessionChecks& VaultStore::sessionChecks() {
    if (sessionChecks_.session != sessionID_) {
        sessionChecks_ = SessionChecks();
        sessionChecks_.session = sessionID_;
    }
    return sessionChecks_;
}

VaultSyncState::CheckedRevisions& VaultStore::checkedRevisions() {
    return sessionChecks().revisions;
}

// The state is validated here once; sealing and the check of the commit it replaces rely on that.
void VaultStore::prepareCandidate(VaultPayload& candidate, const VaultSyncState& state) {
    if (!vaultKey_ || !authenticatedData_)
        throw VaultSyncError::stale();
    SessionChecks& checks = sessionChecks();
    state.validate(checks.revisions);
    // A CloudKit vault that is not activated queues nothing.
    const bool queues = !usesCloudKit_ || candidate.cloudKitSync;
    std::future<SealedCommit> sealing;
    if (queues)
        sealing = sealAside(state, *vaultKey_);
    project(state, candidate);

    if (usesCloudKit_) {
        if (!candidate.cloudKitSync)
            return;
        VaultCloudKitSyncState cloud = *candidate.cloudKitSync;
        if (cloud.vaultID != SyncCommitCodec::vaultID(*vaultKey_) || !cloudKitConfiguration_ ||
            cloud.binding.configuration != *cloudKitConfiguration_)
            throw VaultSyncBackendError::accountChanged();
        cloud.pending =
            replacePendingCommits(cloud.pending, state, *vaultKey_, checks.sealed, checks.sealedState.state);
        auto [commit, encoded] = sealing.get();
        cloud.pending.append(commit);
        cloud.validate();
        candidate.cloudKitSync = std::move(cloud);
        checks.sealed = commit;
        checks.sealedState = std::move(encoded);
        return;
    }

    // Files that passed in the outbox queued last, or that were sealed just now, are not hashed again.
    const QList<SyncPendingFile> outbox = candidate.syncOutbox.value_or(QList<SyncPendingFile>());
    SyncCommitCodec::validateOutbox(outbox, checks.outbox);
    QList<SyncPendingFile> next =
        replacePendingCommits(outbox, state, *vaultKey_, checks.sealed, checks.sealedState.state);
    if (!vault_.syncState) {
        // The file as it was before revisions: peers that know only it can join the history.
        next.append(SyncPendingFile{QStringLiteral("bootstrap-") + SyncCoding::digest(*authenticatedData_) +
                                        QStringLiteral(".json"),
                                    *authenticatedData_});
    }
    auto [commit, encoded] = sealing.get();
    next.append(commit);
    SyncCommitCodec::validateOutbox(next, outbox + QList<SyncPendingFile>{commit});
    candidate.syncOutbox = next;
    checks.outbox = std::move(next);
    checks.sealed = commit;
    checks.sealedState = std::move(encoded);
}

CipherText VaultStore::sealPayload(const VaultPayload& payload, const SymmetricKey& key, const EncodedSyncState* known,
                                   const QList<SyncPendingFile>& checkedOutbox) {
    SyncCommitCodec::validateOutbox(payload.syncOutbox.value_or(QList<SyncPendingFile>()), checkedOutbox);
    if (payload.cloudKitSync)
        payload.cloudKitSync->validate();
    const SecureBytes plaintext(payload.encodedForSealing(known));
    return encrypt(plaintext.bytes(), key);
}

template <typename Seal> bool VaultStore::commitPayloadSealedBy(const VaultPayload& payload, Seal&& seal) {
    if (!requireUnlocked() || localCommitInProgress_ || !vaultKey_ || !authenticatedData_)
        throw VaultSyncError::stale();
    localCommitInProgress_ = true;
    const storeinternal::ScopeExit done([this] { localCommitInProgress_ = false; });

    if (syncCancellation_)
        syncCancellation_->cancel(SyncCancellationReason::session);
    const QUuid session = sessionID_;
    const std::uint64_t generation = syncGeneration_;
    const QByteArray expected = *authenticatedData_;

    // The decoded predecessor is kept beside its bytes; it is missing only where they do not decode, and then
    // decoding them again reports that.
    VaultEnvelope envelope = authenticatedEnvelope_
                                 ? cachecheck::verified(
                                       "the kept envelope", [&] { return *authenticatedEnvelope_; },
                                       [&] { return VaultEnvelopeValidation::decode(expected); }, sameEnvelope)
                                 : VaultEnvelopeValidation::decode(expected);
    envelope.setPayload(seal());
    envelope.setModifiedAt(clock_->now());

    try {
        persist(envelope, expected, false, std::nullopt, false, session);
    } catch (...) {
        std::optional<QByteArray> onDisk;
        try {
            onDisk = localCiphertext();
        } catch (...) {
            onDisk.reset();
        }
        if (onDisk != expected && state_ == State::unlocked)
            lock(unclearWriteReason);
        throw;
    }

    if (sessionID_ != session || syncGeneration_ != generation || state_ != State::unlocked)
        throw VaultSyncError::stale();
    setVault(payload);
    ++syncGeneration_; // wraps to 0 after the largest value
    if (syncCancellation_)
        syncCancellation_->cancel(SyncCancellationReason::session);
    return true;
}

bool VaultStore::commitPayload(const VaultPayload& payload, bool /*remoteSync: same steps either way*/) {
    return commitPayloadSealedBy(payload, [&] {
        // The state was encoded a moment ago for its commit file, and the outbox checked as it was queued;
        // unchanged, neither is done again.
        const SessionChecks& checks = sessionChecks();
        return sealPayload(payload, *vaultKey_, &checks.sealedState, checks.outbox);
    });
}

bool VaultStore::commitSealedPayload(const VaultPayload& payload, const CipherText& sealed) {
    return commitPayloadSealedBy(payload, [&] { return sealed; });
}

bool VaultStore::finishMutation(const VaultPayload& payload) {
    try {
        commitPayload(payload, false);
    } catch (...) {
        setErrorMessage(QStringLiteral("Änderung konnte nicht sicher gespeichert werden: ") +
                        errorText(std::current_exception()));
        return false;
    }
    setErrorMessage(std::nullopt);

    QString status;
    if (product_.isDemo()) {
        status = QStringLiteral("Demo – Änderungen gelten nur für diese Sitzung.");
    } else if (usesCloudKit_ && !payload.cloudKitSync) {
        status = QStringLiteral("Lokal gespeichert. Direkten iCloud-Abgleich ausdrücklich aktivieren; keine "
                                "automatische FileProvider-Übertragung.");
    } else if (usesCloudKit_) {
        status = QStringLiteral("Lokal gespeichert. %1 verschlüsselte CloudKit-Dateien ausstehend.")
                     .arg(payload.cloudKitSync->pending.size());
    } else if (!payload.syncState) {
        status = QStringLiteral("Lokal gespeichert. Synchronisationsgrenze dieses älteren Hortels überschritten; "
                                "alle lokalen Daten bleiben verfügbar.");
    } else {
        status = QStringLiteral("Lokal gespeichert. %1 verschlüsselte Dateien zur Übertragung vorgemerkt.")
                     .arg(vault_.syncOutbox ? vault_.syncOutbox->size() : 0);
    }
    setSyncStatus(status);
    requestSynchronization(true);
    return true;
}

} // namespace hortel
