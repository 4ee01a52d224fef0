/*
 * Applies the result of a sync exchange to the unlocked vault. Received commit files are opened,
 * checked and joined into the revision state, the pending and seen file bookkeeping is updated,
 * and a new sealed payload is built, all on background threads from a snapshot of the vault.
 * applyExchange drives this: it runs receiveFiles and then prepareExchangeCommit in the
 * background. Back on its own thread it rechecks the session, and if a local commit raised
 * syncGeneration_ meanwhile, it rejoins the received state onto the newer vault before committing.
 * The outcome becomes a German status line from exchangeStatusText.
 */
#include "store/VaultStore.h"

#include "scheduling/OwnThread.h"

#include "foundation/Json.h"
#include "foundation/SecureBytes.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelopeValidation.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"
#include "sync-model/VaultSyncStateJoin.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <utility>

namespace hortel {

namespace {

const QString legacyStage = QStringLiteral("Synchronisation: Legacy-Sicherung prüfen");

// Counts registers in conflict: more than one head, with at least one head holding a value. Heads
// {deleted, value} count, {deleted, deleted} do not, and a single head never counts.
template <typename T> qsizetype conflictingRegisters(const VaultSyncState::Registers<T>& registers) {
    qsizetype count = 0;
    for (const VaultSyncState::Heads<T>& heads : registers) {
        if (heads.size() > 1 &&
            std::any_of(heads.begin(), heads.end(), [](const SyncRevision<T>& head) { return head.value.has_value(); }))
            ++count;
    }
    return count;
}

// Removes, in place, every pending file whose name the exchange reported as acknowledged.
void dropAcknowledged(QList<SyncPendingFile>& files, const QSet<QString>& acknowledged) {
    files.removeIf([&](const SyncPendingFile& file) { return acknowledged.contains(file.name); });
}

} // namespace

// Decodes the envelope, decrypts it with the key and parses the JSON payload. The plaintext is
// held in SecureBytes only while it is parsed.
VaultPayload VaultStore::openVaultFile(const QByteArray& bytes, const SymmetricKey& key) {
    const VaultEnvelope envelope = VaultEnvelopeValidation::decode(bytes);
    const SecureBytes plaintext(decrypt(envelope.payload(), key));
    return VaultPayload::fromJson(json::parseObject(plaintext.bytes()));
}

// Before any work starts, a missing key or sync state throws stale. With CloudKit, a changed
// backend binding or any observed vault ID other than this vault's aborts the exchange.
QCoro::Task<> VaultStore::applyExchange(SyncExchangeResult result) {
    if (!vaultKey_ || !vault_.syncState)
        throw VaultSyncError::stale();

    if (usesCloudKit_) {
        if (!vault_.cloudKitSync || !result.backendBinding || *result.backendBinding != vault_.cloudKitSync->binding)
            throw VaultSyncBackendError::accountChanged();
        for (const QString& observed : result.observedVaultIDs) {
            if (observed != vault_.cloudKitSync->vaultID)
                throw VaultSyncBackendError::foreignVault();
        }
    }

    // The QPointer shows whether the store was destroyed during an await. The captured session and
    // generation let the code detect changes that happen while the work runs in the background.
    const QPointer<VaultStore> self(this);
    const QUuid session = sessionID_;
    const bool cloudKit = usesCloudKit_;
    // The result is moved into a shared const object, so the first background run and any rejoin
    // runs read the same data.
    const auto exchange = std::make_shared<const SyncExchangeResult>(std::move(result));
    const QString legacyPath = knownBackupDirectory_ + QLatin1Char('/') + product_.legacyNames().current;
    std::uint64_t generation = syncGeneration_;

    // Opening and merging the files, the projection and the sealing run away from the GUI thread, on the vault
    // as it is now.
    QCoro::Task<ExchangeWork> work = backgroundExecutor_->run([base = vault_, exchange, key = vaultKey_->copy(),
                                                               cloudKit, legacyPath,
                                                               checked = checkedRevisions()]() mutable {
        ReceivedFiles received = receiveFiles(*base.syncState, *exchange, key, cloudKit, legacyPath, checked);
        ExchangeCommit commit = prepareExchangeCommit(base, received.state, received.changed, *exchange, cloudKit, key);
        return ExchangeWork{std::move(received), std::move(commit), std::move(checked)};
    });
    // On resumption, a destroyed store ends the task silently, with nothing committed.
    ExchangeWork done = co_await std::move(work);
    if (!self)
        co_return;
    for (;;) {
        // Throws stale if the vault was locked, the session changed, an edit is open or the key or
        // sync state is gone. The loop checks this on every resumption.
        requireExchangeCurrent(session);
        // The revisions the background run marked as checked are merged into the store's set, even
        // when the loop repeats.
        checkedRevisions().insert(done.checked);
        // Nothing else has committed since the snapshot, so the prepared commit still matches
        // vault_.
        if (syncGeneration_ == generation)
            break;
        // A local commit landed meanwhile. The revision state is a join, so what was received joins the state
        // as it is now, again in the background; the local change stays.
        generation = syncGeneration_;
        QCoro::Task<ExchangeWork> again = backgroundExecutor_->run([base = vault_, exchange, key = vaultKey_->copy(),
                                                                    cloudKit, received = std::move(done.received),
                                                                    checked = checkedRevisions()]() mutable {
            // Only the already received state is joined here, so no file is opened or decrypted
            // again. The commit is rebuilt on the current vault_.
            VaultSyncStateJoin join(*base.syncState, checked);
            join.join(received.state);
            ExchangeCommit commit = prepareExchangeCommit(base, join.state(), join.changed(), *exchange, cloudKit, key);
            return ExchangeWork{std::move(received), std::move(commit), std::move(checked)};
        });
        done = co_await std::move(again);
        if (!self)
            co_return;
    }

    ExchangeCommit& commit = done.commit;
    // sealed is empty when prepareExchangeCommit found nothing changed. In that case only the
    // status text is updated.
    if (commit.sealed)
        commitSealedPayload(commit.candidate, *commit.sealed);
    // A warning from checking the legacy backup here takes precedence over one the exchange result
    // already carries.
    commit.summary.legacyWarning = done.received.legacyWarning ? done.received.legacyWarning : exchange->legacyWarning;
    setSyncStatus(exchangeStatusText(usesCloudKit_, commit.summary));
}

void VaultStore::requireExchangeCurrent(const QUuid& session) {
    checkSessionTimeout();
    if (state_ != State::unlocked || sessionID_ != session || !editTokens_.isEmpty() || !vaultKey_ || !vault_.syncState)
        throw VaultSyncError::stale();
}

VaultStore::ReceivedFiles VaultStore::receiveFiles(const VaultSyncState& base, const SyncExchangeResult& result,
                                                   const SymmetricKey& key, bool cloudKit, const QString& legacyPath,
                                                   VaultSyncState::CheckedRevisions& checked) {
    // Remote content enters only as revisions; a received whole-vault copy must merely prove it is ours. Opening
    // a file and checking its state against the base are pure and most of the work, so files are opened and
    // checked side by side, ahead of the join, which takes them in their order: the first failure in that order
    // is the one reported, as when each is opened and merged in turn.
    struct Opened {
        std::optional<VaultSyncState> state;
        VaultSyncState::CheckedRevisions derived;
        std::exception_ptr openError;
        std::exception_ptr checkError;
    };
    // The opening threads read this fixed copy, so they do not share `checked` with the join
    // running on this thread.
    const VaultSyncState::CheckedRevisions known = checked;
    const auto open = [&](const SyncPendingFile& file) {
        Opened opened;
        try {
            // A file of another vault, or a damaged one, stops every run until it is removed: it is named.
            checkingSyncFile(file.name, [&] {
                if (cloudKit)
                    SyncCommitCodec::validateName(file);
                // A bootstrap file only has to decrypt under this key and, with CloudKit,
                // validate. It leaves state empty, so the loop below skips it and its entries are
                // never merged.
                if (file.name.startsWith(QStringLiteral("bootstrap-"))) {
                    const VaultPayload copy = openVaultFile(file.bytes, key);
                    if (cloudKit) {
                        if (copy.syncState)
                            copy.syncState->validate();
                        if (copy.cloudKitSync)
                            copy.cloudKitSync->validate();
                    }
                    return;
                }
                opened.state = SyncCommitCodec::openUnvalidated(file, key);
            });
        } catch (...) {
            opened.openError = std::current_exception();
            return opened;
        }
        // No state means a bootstrap file, so there is nothing to check against the base.
        if (!opened.state)
            return opened;
        try {
            // The check runs on the opening thread. Its error is kept apart from an open error so
            // the loop can raise it only after validating the local state.
            opened.derived = VaultSyncStateJoin::checkReceived(*opened.state, base, known);
        } catch (...) {
            opened.checkError = std::current_exception();
        }
        return opened;
    };

    VaultSyncStateJoin join(base, checked);
    // At most one file per core is open ahead of the join; after an early failure, the futures' destructors wait
    // for the files still opening, before what those read goes away.
    const qsizetype ahead = std::max(1, QThread::idealThreadCount());
    std::deque<std::future<Opened>> opening;
    qsizetype next = 0;
    const auto openMore = [&] {
        for (; next < result.files.size() && qsizetype(opening.size()) < ahead; ++next)
            opening.push_back(onOwnThread([&open, &file = result.files[next]] { return open(file); }));
    };
    openMore();
    while (!opening.empty()) {
        // get() blocks on the oldest file first, so errors surface in list order even when a later
        // file finishes sooner. The refill before the rethrow keeps other cores busy.
        const Opened one = opening.front().get();
        opening.pop_front();
        openMore();
        if (one.openError)
            std::rethrow_exception(one.openError);
        if (!one.state)
            continue;
        // The local state is validated first, as merging() does before it looks at what it receives.
        join.validateState();
        if (one.checkError)
            std::rethrow_exception(one.checkError);
        join.joinChecked(*one.state, one.derived);
    }

    std::optional<VaultSyncState> ingested;
    std::optional<QString> legacyWarning;
    // Only file-based sync reads the legacy backup. If it fails, a warning is recorded and the
    // received revisions are still returned.
    if (!cloudKit && result.legacyCurrent) {
        try {
            const VaultPayload legacy = openVaultFile(*result.legacyCurrent, key);
            // A legacy file that carries a sync state is joined like a revision. One without a
            // sync state has its plain entries and folders ingested into a copy of the joined
            // state.
            if (legacy.syncState) {
                join.join(*legacy.syncState);
            } else {
                VaultSyncState state = join.state();
                state.ingestLegacy(legacy.entries, legacy.folders);
                ingested = std::move(state);
            }
        } catch (...) {
            legacyWarning = VaultAccessFailure(legacyStage, legacyPath, std::current_exception()).errorDescription();
        }
    }
    if (ingested) {
        // Ingesting can change the state without the join noticing, so the result is compared with
        // the joined state.
        const bool changed = join.changed() || *ingested != join.state();
        return ReceivedFiles{std::move(*ingested), changed, legacyWarning};
    }
    const bool changed = join.changed();
    return ReceivedFiles{std::move(join).take(), changed, legacyWarning};
}

VaultStore::ExchangeCommit VaultStore::prepareExchangeCommit(const VaultPayload& base, const VaultSyncState& working,
                                                             bool received, const SyncExchangeResult& result,
                                                             bool cloudKit, const SymmetricKey& key) {
    // The candidate starts as a copy of the base payload and sealed starts empty. Only the
    // bookkeeping and the projection below change the candidate.
    ExchangeCommit commit{base, std::nullopt, ExchangeSummary{}};
    VaultPayload& candidate = commit.candidate;
    ExchangeSummary& summary = commit.summary;
    if (cloudKit) {
        // A CloudKit exchange on a vault without CloudKit sync state cannot proceed, so it
        // requires migration.
        if (!candidate.cloudKitSync)
            throw VaultSyncBackendError::migrationRequired();
        VaultCloudKitSyncState cloud = *candidate.cloudKitSync;
        dropAcknowledged(cloud.pending, result.acknowledged);
        for (const SyncPendingFile& file : result.files)
            cloud.seen.insert(file.name);
        // The checkpoint only advances when the backend proposed one, and the result must still
        // validate.
        if (result.proposedCheckpoint)
            cloud.checkpoint = result.proposedCheckpoint;
        cloud.validate();
        summary.pending = cloud.pending.size();
        candidate.cloudKitSync = std::move(cloud);
    } else {
        QList<SyncPendingFile> outbox = candidate.syncOutbox.value_or(QList<SyncPendingFile>());
        dropAcknowledged(outbox, result.acknowledged);
        // Seen names are the union of the base's names and this exchange's file names,
        // deduplicated through the set.
        const QStringList known = base.syncSeen.value_or(QStringList());
        QSet<QString> names(known.begin(), known.end());
        for (const SyncPendingFile& file : result.files)
            names.insert(file.name);
        // The limit is checked on the union, so a batch that would push the total over it fails as
        // a whole.
        if (names.size() > VaultCloudKitSyncState::maximumSeenNames)
            throw VaultSyncError::limit();
        QStringList seen(names.begin(), names.end());
        // Sorting makes the list independent of set order, so an unchanged set compares equal to
        // base.syncSeen below.
        seen.sort();
        summary.pending = outbox.size();
        candidate.syncOutbox = std::move(outbox);
        candidate.syncSeen = std::move(seen);
    }

    project(working, candidate);
    summary.received = received;
    // The projection is not compared. A commit is sealed only when something was received or the
    // outbox, seen names or CloudKit state differ from the base.
    const bool changed = summary.received || candidate.syncOutbox != base.syncOutbox ||
                         candidate.syncSeen != base.syncSeen || candidate.cloudKitSync != base.cloudKitSync;
    if (changed)
        commit.sealed = sealPayload(candidate, key);
    summary.acknowledged = result.acknowledged.size();
    summary.more = result.more;
    // Conflicts are counted on the working state, so they include conflicts that already existed,
    // not only new ones.
    summary.conflicts = conflictCount(working);
    return commit;
}

qsizetype VaultStore::conflictCount(const VaultSyncState& state) {
    return conflictingRegisters(state.entries) + conflictingRegisters(state.folders);
}

QString VaultStore::exchangeStatusText(bool cloudKit, const ExchangeSummary& summary) {
    // For file sync with 2 pending, 3 acknowledged and changes received, the text begins with
    // "Lokal gespeichert · 2 ausstehend · 3 bereitgestellt · Änderungen empfangen".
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
        // With CloudKit, the acknowledged count chooses the wording: zero reports a completed
        // query, otherwise a confirmed transfer. Either way, receipt on another Mac is stated as
        // unconfirmed.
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
