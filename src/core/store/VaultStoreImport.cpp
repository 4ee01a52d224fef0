/*
 * Imports an encrypted JSON backup into the local vault in three steps. importBackup() without
 * arguments asks the file panels for a path, presentBackupImport() records that path as the
 * pending request, and the coroutine importBackup(path, password, session) runs the import under
 * an editing hold. importBackupSteps() reads the local file and the backup, authenticates both,
 * merges them on the background executor and persists the result. After each await it checks that
 * the session and the pending request are unchanged. A stored import leaves the store locked with
 * a status text, while a failed one sets an error message only if its request is still pending.
 */
#include "store/VaultStore.h"

#include "model/HortelError.h"
#include "scheduling/OwnedTask.h"
#include "store/VaultStoreInternals.h"
#include "sync-model/VaultSyncError.h"

#include <algorithm>

namespace hortel {

namespace {

// A whole restore is allowed only from a plain backup into a vault without content.
bool isPlainVault(const VaultPayload& payload) {
    // An absent outbox or seen list counts as empty through value_or, so only a payload without
    // any sync or cloud state passes.
    return !payload.syncState && !payload.cloudKitSync &&
           payload.syncOutbox.value_or(QList<SyncPendingFile>()).isEmpty() &&
           payload.syncSeen.value_or(QStringList()).isEmpty();
}

// What the backup merge hands back to the GUI thread.
struct ImportMerge {
    // The vault file to write, or why there is none.
    std::optional<VaultStore::VaultFileContent> content;
    // Set instead of content when vaultFileContent throws; it is rethrown inside the merging stage
    // on the GUI thread.
    std::exception_ptr contentFailure;
    // True when the merge hit the size limit and the backup envelope was taken unchanged, so the
    // backup's own bytes are written.
    bool wholeRestore = false;
    // The last revision counter the merge used.
    std::uint64_t counter = 0;
};

// The sync state is validated first, so a damaged one throws instead of counting as empty; both
// its registers and the plain lists must be empty.
bool isEmptyVault(const VaultPayload& payload) {
    if (payload.syncState) {
        payload.syncState->validate();
        if (!payload.syncState->entries.isEmpty() || !payload.syncState->folders.isEmpty())
            return false;
    }
    return payload.folders.isEmpty() && payload.entries.isEmpty();
}

} // namespace

void VaultStore::importBackup() {
    if (product_.isDemo()) {
        setErrorMessage(storeinternal::demoFileAccessRefusal());
        return;
    }
    cancelAuthentication();
    if (!filePanels_)
        return;
    const QUuid session = sessionID_;
    // The session captured before the panel opens is compared after it returns, so a path chosen
    // after the session changed is dropped.
    startOwnedTask(*scheduler_, this, [session](QPointer<VaultStore> store) -> QCoro::Task<> {
        const std::shared_ptr<VaultFilePanels> panels = store->filePanels_;
        QCoro::Task<std::optional<QString>> panel = panels->openJsonFile();
        const std::optional<QString> path = co_await std::move(panel);
        if (store && path && store->sessionID_ == session)
            store->presentBackupImport(*path, session);
    });
}

// The password is not asked here; it is passed later to the coroutine importBackup, which must
// find this exact request still pending.
void VaultStore::presentBackupImport(const QString& path, std::optional<QUuid> expectedSessionID) {
    if (product_.isDemo()) {
        setErrorMessage(storeinternal::demoFileAccessRefusal());
        return;
    }
    cancelAuthentication();
    // The timeout check runs first, so the session comparison below sees the state after any
    // expiry.
    checkSessionTimeout();
    if (state_ == State::setup)
        return;
    if (expectedSessionID && *expectedSessionID != sessionID_)
        return;
    // A locked store starts a session, and the request takes sessionID_ as it stands after that
    // call.
    if (state_ == State::locked)
        beginSession(false);
    else
        lastActivity_ = clock_->monotonicNow();
    setPendingImport(BackupImportRequest(path, sessionID_));
}

// Returns true only when the import was stored. Without an expected session the current one is
// used, so only the pending request decides.
QCoro::Task<bool> VaultStore::importBackup(QString path, QString masterPassword,
                                           std::optional<QUuid> expectedSessionID) {
    if (product_.isDemo()) {
        setErrorMessage(storeinternal::demoFileAccessRefusal());
        co_return false;
    }
    checkSessionTimeout();
    const QUuid expected = expectedSessionID.value_or(sessionID_);
    if (sessionID_ != expected)
        co_return false;
    // The import belongs to the request the prompt shows, one run at a time; a request dismissed or replaced
    // while a key is derived stores nothing.
    if (!pendingImport_ || pendingImport_->path != path || pendingImport_->sessionID != expected || importInProgress())
        co_return false;
    // From here on the request id identifies this run; importBackupSteps stops once a new request
    // replaces it or it is dismissed.
    const QUuid request = pendingImport_->id;
    cancelAuthentication();
    // Synchronisation (by the editing token) and changes (while the request runs) wait: no commit may land
    // between our read of the vault file and our write.
    const QUuid hold = beginEditing();
    runningImport_ = request;
    const QPointer<VaultStore> self(this);
    QCoro::Task<bool> steps = importBackupSteps(std::move(path), std::move(masterPassword), expected, request);
    const bool stored = co_await std::move(steps);
    if (self) {
        // The mark is cleared only if it still names this request. If the store was destroyed,
        // neither the mark nor the hold is touched.
        if (runningImport_ == request)
            runningImport_.reset();
        endEditing(hold);
    }
    co_return stored;
}

void VaultStore::dismissBackupImport(const QUuid& requestID) {
    if (pendingImport_ && pendingImport_->id == requestID)
        setPendingImport(std::nullopt);
}

// stillPending checks that the store is alive, the session is unchanged and the request is still
// pending. current also runs the timeout check first, so a timeout during any await ends the
// import without storing.
QCoro::Task<bool> VaultStore::importBackupSteps(QString path, QString masterPassword, QUuid expected, QUuid request) {
    const QPointer<VaultStore> self(this);
    const auto stillPending = [&] {
        return self && sessionID_ == expected && pendingImport_ && pendingImport_->id == request;
    };
    const auto current = [&] {
        if (self)
            checkSessionTimeout();
        return stillPending();
    };
    std::exception_ptr failure;
    bool wholeRestore = false;
    try {
        // A nullopt is treated further down as a missing local file.
        const std::optional<QByteArray> localBytes =
            localCiphertext(QStringLiteral("Import: vorhandenen lokalen Hortel lesen"));
        if (!stillPending())
            co_return false;
        const QByteArray backupBytes = readRequired(path, QStringLiteral("Import: Sicherungsdatei lesen"));
        if (!current())
            co_return false;

        std::optional<Authentication> imported;
        try {
            QCoro::Task<Authentication> opening = authenticateInBackground(backupBytes, masterPassword);
            imported.emplace(co_await std::move(opening));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!current())
            co_return false;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (...) {
                rethrowAtStage(QStringLiteral("Import: Inhalt authentifizieren"), path);
            }
        }

        std::optional<VaultPayload> localPayload;
        std::optional<SymmetricKey> localKey;
        if (localBytes) {
            // The unlocked vault in memory is used only while the file on disk still equals the
            // authenticated bytes; otherwise the import refuses with changedVault.
            if (state_ == State::unlocked) {
                if (localBytes != authenticatedData_ || !vaultKey_)
                    throw HortelError::changedVault();
                localPayload = vault_;
                localKey = vaultKey_->copy();
            } else {
                // Another password or another vault: the backup alone is stored, the local file kept as rescue.
                std::optional<Authentication> local;
                // A failure to open the local file with this password is ignored. localPayload
                // then stays empty, and the merge sees no current vault.
                try {
                    QCoro::Task<Authentication> opening = authenticateInBackground(*localBytes, masterPassword);
                    local.emplace(co_await std::move(opening));
                } catch (...) {
                }
                if (!current())
                    co_return false;
                if (local) {
                    localPayload = std::move(local->payload);
                    localKey = std::move(local->key);
                }
            }
        }

        // The merge and its seals run away from the GUI thread; changes and synchronisation wait meanwhile, so
        // the local side cannot move under it.
        const bool localMissing = !localBytes;
        // Everything the worker needs is captured as a copy, so no store member is read off the
        // GUI thread. The counter is captured by value and its advanced value returns in
        // merge.counter.
        QCoro::Task<ImportMerge> merging = backgroundExecutor_->run(
            [backup = Authentication{imported->envelope, imported->key.copy(), imported->payload}, backupBytes,
             local = std::move(localPayload), key = std::move(localKey), localMissing, actor = syncActor_,
             counter = syncCounter_]() mutable {
                ImportMerge merge;
                std::optional<VaultEnvelope> envelope;
                try {
                    envelope = mergedImportEnvelope(backup, backupBytes, local, key ? &*key : nullptr, actor, counter);
                } catch (const VaultSyncError& error) {
                    // Only the size limit falls back to a whole restore, and only when the local
                    // side is missing or empty and the backup is plain. For example, a local vault
                    // with one entry rethrows the limit error.
                    if (error.code() != VaultSyncError::Code::limit)
                        throw;
                    const bool localEmpty = localMissing || (local && isEmptyVault(*local));
                    if (!localEmpty || !isPlainVault(backup.payload))
                        throw;
                    envelope = backup.envelope;
                    merge.wholeRestore = true;
                }
                merge.counter = counter;
                // The file's text is megabytes: validated and written out here, not on the GUI thread. A failure
                // is reported at the step that writes the file, as it would be there.
                try {
                    merge.content =
                        vaultFileContent(*envelope, merge.wholeRestore ? std::optional(backupBytes) : std::nullopt);
                } catch (...) {
                    merge.contentFailure = std::current_exception();
                }
                return merge;
            });
        const ImportMerge merge = co_await std::move(merging);
        if (!self)
            co_return false;
        // The counters the merge recorded under stay used.
        syncCounter_ = std::max(syncCounter_, merge.counter);
        wholeRestore = merge.wholeRestore;
        if (!current())
            co_return false;

        atStage(QStringLiteral("Import: lokalen Hortel zusammenführen"), vaultURL_, [&] {
            if (merge.contentFailure)
                std::rethrow_exception(merge.contentFailure);
            // localBytes is the expected predecessor, so a file changed on disk since the first
            // read throws changedVault. No automatic backup is published.
            persist(*merge.content, localBytes, false, false, expected);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        // A dismissed or replaced request, or a changed session, fails without a message.
        if (stillPending())
            setErrorMessage(errorText(failure));
        co_return false;
    }
    if (!current())
        co_return false;

    // The import replaced the file under the session, so the store locks, and the user unlocks
    // again to open the stored result.
    setState(State::locked);
    if (wholeRestore) {
        setSyncStatus(QStringLiteral("Lokal vollständig wiederhergestellt. Synchronisation wegen Größenbegrenzung "
                                     "pausiert; dieser Import veröffentlicht keine Journaldateien."));
        lock(QStringLiteral("Sicherung vollständig lokal wiederhergestellt. Synchronisation wegen Größenbegrenzung "
                            "pausiert; zum Öffnen erneut entsperren."));
    } else {
        setSyncStatus(
            QStringLiteral("Lokal zusammengeführt. Verschlüsselte Varianten zur Synchronisation vorgemerkt."));
        lock(QStringLiteral("Sicherung mit Master-Passwort geprüft und als erhaltene Varianten eingespielt. Zum "
                            "Öffnen erneut entsperren."));
    }
    setErrorMessage(std::nullopt);
    co_return true;
}

} // namespace hortel
