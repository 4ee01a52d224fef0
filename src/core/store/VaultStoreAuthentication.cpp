/*
 * Creates and unlocks the encrypted vault, running key derivation and decryption on the background
 * executor and opening a session when they succeed. create and unlock check the time-out and the
 * state, then beginAuthentication cancels earlier work, stamps a new request ID and keeps the
 * password. startAuthenticationTask then runs completeCreate or completeUnlock as an owned task.
 * Each complete method runs its steps coroutine, reports a thrown failure only while the captured
 * session and request are still current, and clears the authenticating flag only for its own
 * request. The steps re-check that pair after every await and file write, so a superseded attempt
 * returns without a message.
 */
#include "store/VaultStore.h"

#include "foundation/Base64.h"
#include "foundation/IsoDate.h"
#include "foundation/Json.h"
#include "foundation/SecureBytes.h"
#include "model/HortelError.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelopeValidation.h"
#include "scheduling/OwnedTask.h"
#include "scheduling/TaskFailure.h"
#include "store/VaultStoreInternals.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncBackendError.h"

#include <QPointer>

#include <utility>

namespace hortel {

namespace {

// Unlock tries no more candidates than this, so a crowded sync folder cannot keep the user waiting.
constexpr qsizetype maximumUnlockCandidates = 4;

// Backup status set once unlockSteps has written a cloud candidate as the new local vault.
const QString adoptedText = QStringLiteral(
    "Cloud-Hortel nach Passwort- und Inhaltsprüfung lokal übernommen; kein vorhandener lokaler Hortel wurde ersetzt.");

// Rethrows the captured exception to inspect it: true only for a HortelError with code
// sessionChanged, false for any other type. completeCreate uses it so that a session change does
// not also force the locked state.
bool isSessionChanged(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HortelError& hortel) {
        return hortel.code() == HortelError::Code::sessionChanged;
    } catch (...) {
        return false;
    }
}

// A new, empty vault under a new vault key, sealed for its file, and the key that opens it.
struct NewVault {
    // Sealed form that gets persisted; by the time it is returned its payload includes the outbox.
    VaultEnvelope envelope;
    // Random vault key that opens the payload; it is moved into the session.
    SymmetricKey key;
    // Plaintext payload the session starts with: an empty sync state and an outbox holding the
    // bootstrap file and the first commit.
    VaultPayload payload;
};

// Derives a master key from the password with a fresh salt and wraps a new random vault key under
// it. The envelope is sealed twice: the first form, whose payload has no outbox, becomes the
// bootstrap file. The payload is then re-sealed with that bootstrap file and the first commit in
// its outbox. Uses no store state, so createSteps runs it on the background executor.
NewVault buildNewVault(const QString& password, qint64 iterations, const QDateTime& now,
                       const VaultStore::KeyDerivation& derive) {
    const QByteArray salt = randomData(VaultEnvelopeValidation::saltBytes);
    const SymmetricKey masterKey = derive(password, salt, iterations);
    SymmetricKey key = SymmetricKey::random();
    // Raw vault key bytes held in SecureBytes while they are wrapped under the master key.
    SecureBytes keyBytes(key.rawBytes());

    VaultPayload payload;
    payload.syncState = VaultSyncState();
    const CipherText wrapped = encrypt(keyBytes.bytes(), masterKey);
    // The first form, without the outbox, is what the bootstrap file carries.
    VaultEnvelope envelope(VaultEnvelope::currentFormat, QString::fromLatin1(base64::encode(salt)), iterations, wrapped,
                           encrypt(json::pretty(payload.toJson()), key), std::nullopt, now);
    // Compact JSON of the first envelope; its digest names the bootstrap file, so the same bytes
    // always get the same name.
    const QByteArray bootstrapBytes = json::compact(envelope.toJson());
    SyncPendingFile bootstrap{
        QStringLiteral("bootstrap-") + SyncCoding::digest(bootstrapBytes) + QStringLiteral(".json"), bootstrapBytes};
    // First commit file, sealed from the initial sync state under the vault key.
    SyncPendingFile commit = SyncCommitCodec::seal(*payload.syncState, key);
    payload.syncOutbox = QList<SyncPendingFile>{std::move(bootstrap), std::move(commit)};
    // Must come after the bootstrap bytes were taken: it swaps in a payload that carries the
    // outbox, while the bootstrap copy keeps the earlier payload.
    envelope.setPayload(encrypt(SecureBytes(payload.encodedForSealing()).bytes(), key));
    return NewVault{std::move(envelope), std::move(key), std::move(payload)};
}

} // namespace

// --- Starting an attempt ---

void VaultStore::beginAuthentication(const QString& masterPassword) {
    // Cancels earlier work before the new request ID supersedes it.
    interruptForAuthentication();
    // A fresh ID makes isCurrentAuthentication false for every earlier attempt still running.
    authenticationRequest_ = QUuid::createUuid();
    pendingAuthPassword_ = masterPassword;
    markAuthenticating();
}

// Stops work that would race a new attempt: the start-up discovery result, the previous
// authentication task, and a running synchronization, cancelled with reason session.
void VaultStore::interruptForAuthentication() {
    // A running start-up discovery drops its result.
    startupOperationID_.reset();
    if (authenticationTask_)
        authenticationTask_->cancel();
    authenticationTask_.reset();
    if (syncCancellation_)
        syncCancellation_->cancel(SyncCancellationReason::session);
}

void VaultStore::markAuthenticating() {
    setIsAuthenticating(true);
    // Counts the time-out from the attempt's start; in the background the BackgroundSession is
    // pinned to the current session from this moment.
    lastActivity_ = clock_->monotonicNow();
    if (appIsBackground_)
        backgroundSession_ = BackgroundSession{sessionID_, lastActivity_};
    else
        backgroundSession_.reset();
}

// Session and request are captured now, so the completion later compares them with the store's
// current values. The task holds only a QPointer and does nothing if the store is gone when it
// runs. The handle is kept so the next interruptForAuthentication can cancel it.
VaultScheduledCall VaultStore::startAuthenticationTask(QCoro::Task<> (VaultStore::*completion)(QUuid, QUuid)) {
    const QUuid session = sessionID_;
    const QUuid request = authenticationRequest_;
    VaultScheduledCall handle =
        startOwnedTask(*scheduler_, this, [completion, session, request](QPointer<VaultStore> store) -> QCoro::Task<> {
            if (!store)
                co_return;
            QCoro::Task<> attempt = ((*store).*completion)(session, request);
            co_await std::move(attempt);
        });
    authenticationTask_ = handle;
    return handle;
}

bool VaultStore::isCurrentAuthentication(const QUuid& expectedSession, const QUuid& request) const {
    // Both must match: a new session or a newer request makes the attempt stale.
    return sessionID_ == expectedSession && authenticationRequest_ == request;
}

QCoro::Task<VaultStore::Authentication> VaultStore::authenticateInBackground(QByteArray data, QString masterPassword,
                                                                             bool forSession) {
    // Falls back to deriveMasterKey when no custom derivation is set. Data, password and
    // derivation are moved into the work so the background thread reads no store fields.
    KeyDerivation derive = deriveKey_ ? deriveKey_ : KeyDerivation(&deriveMasterKey);
    auto work = [data = std::move(data), password = std::move(masterPassword), derive = std::move(derive), forSession] {
        Authentication opened = authenticate(data, password, derive);
        // Validated here, away from the GUI thread, the session's first commit costs what a later one does.
        if (forSession)
            opened.checked = checkedAtOpening(opened.payload.syncState);
        return opened;
    };
    QCoro::Task<Authentication> running = backgroundExecutor_->run(std::move(work));
    co_return co_await std::move(running);
}

// --- Creation ---

VaultScheduledCall VaultStore::create(const QString& masterPassword) {
    // Remembered before the time-out check, which may start a new session; then the call returns
    // an empty handle.
    const QUuid session = sessionID_;
    checkSessionTimeout();
    if (sessionID_ != session)
        return {};
    // Only from setup, never while an attempt runs and never with an empty password; otherwise an
    // empty handle is returned.
    if (state_ != State::setup || isAuthenticating_ || masterPassword.isEmpty())
        return {};
    beginAuthentication(masterPassword);
    return startAuthenticationTask(&VaultStore::completeCreate);
}

QCoro::Task<> VaultStore::completeCreate(QUuid expectedSession, QUuid request) {
    const QPointer<VaultStore> self(this);
    QCoro::Task<TaskFailure> steps = failureOf(createSteps(expectedSession, request));
    const std::exception_ptr failure = (co_await std::move(steps)).error;
    if (!self)
        co_return;
    // A failure is reported only while this attempt is current; a stale attempt fails silently.
    if (failure && isCurrentAuthentication(expectedSession, request)) {
        pendingAuthPassword_.reset();
        // After a session change the store has already moved on; every other failure falls back to
        // locked.
        if (!isSessionChanged(failure))
            setState(State::locked);
        setErrorMessage(errorText(failure));
    }
    // Matches on the request alone, so the flag is cleared even after a session change; a newer
    // request owns the flag otherwise.
    if (authenticationRequest_ == request) {
        pendingAuthPassword_.reset();
        setIsAuthenticating(false);
    }
}

// Returns early, without a message, once the attempt is no longer current; the caller reports what it throws.
QCoro::Task<> VaultStore::createSteps(QUuid expectedSession, QUuid request) {
    const QPointer<VaultStore> self(this);
    const auto current = [&] { return isCurrentAuthentication(expectedSession, request); };
    if (state_ != State::setup || !current())
        co_return;

    // An existing local file ends creation in the locked state.
    if (readIfPresent(vaultURL_, QStringLiteral("Neuanlage: lokalen Hortel prüfen"))) {
        // Never overwrite: the user unlocks the vault that is already there.
        setState(State::locked);
        co_return;
    }

    // With file-based sync, any cloud candidate or an existing journal ends creation in the locked
    // state. With CloudKit, local creation needs localCreationRequested_; without it
    // migrationRequired is thrown.
    if (!usesCloudKit_) {
        QCoro::Task<SyncDiscovery> discovering = discoverCloud();
        const SyncDiscovery discovery = co_await std::move(discovering);
        if (!self || !current())
            co_return;
        if (!discovery.candidates.isEmpty() || discovery.journalExists) {
            setState(State::locked);
            co_return;
        }
    } else if (!localCreationRequested_) {
        throw VaultSyncBackendError::migrationRequired();
    }

    // The password is missing when another path already cleared it; exchange empties the field
    // once it is taken.
    if (!current() || !pendingAuthPassword_)
        co_return;
    const QString password = *std::exchange(pendingAuthPassword_, std::nullopt);

    KeyDerivation derive = deriveKey_ ? deriveKey_ : KeyDerivation(&deriveMasterKey);
    // Iterations and a whole-second timestamp are captured on this thread before the build leaves
    // it.
    auto build = [password, iterations = iterations_, now = isodate::wholeSeconds(clock_->now()),
                  derive = std::move(derive)] {
        NewVault created = buildNewVault(password, iterations, now, derive);
        VaultSyncState::CheckedRevisions checked = checkedAtOpening(created.payload.syncState);
        return std::pair(std::move(created), std::move(checked));
    };
    QCoro::Task<std::pair<NewVault, VaultSyncState::CheckedRevisions>> building =
        backgroundExecutor_->run(std::move(build));
    auto [created, checked] = co_await std::move(building);
    if (!self)
        co_return;

    // The build may have taken long enough for the time-out to lock the store.
    checkSessionTimeout();
    if (!current())
        co_return;
    // Written only while no vault file exists; one that appeared meanwhile is changedVault.
    persist(created.envelope, std::nullopt, false, std::nullopt, false, expectedSession);

    checkSessionTimeout();
    if (!current())
        co_return; // The file stays; the password opens it on the next unlock.

    // Cleared only once the file is written and the attempt is still current.
    localCreationRequested_ = false;
    // true records that the master password opened this session.
    openSession(std::move(created.key), std::move(created.payload), std::move(checked), true);
    requestSynchronization(true);
}

// --- Unlock ---

VaultScheduledCall VaultStore::unlock(const QString& masterPassword) {
    const QUuid session = sessionID_;
    checkSessionTimeout();
    if (sessionID_ != session)
        return {};
    // Only from locked, never while an attempt runs and never with an empty password.
    if (state_ != State::locked || isAuthenticating_ || masterPassword.isEmpty())
        return {};
    beginAuthentication(masterPassword);
    return startAuthenticationTask(&VaultStore::completeUnlock);
}

QCoro::Task<> VaultStore::completeUnlock(QUuid expectedSession, QUuid request) {
    const QPointer<VaultStore> self(this);
    QCoro::Task<TaskFailure> steps = failureOf(unlockSteps(expectedSession, request));
    const std::exception_ptr failure = (co_await std::move(steps)).error;
    if (!self)
        co_return;
    // Unlike creation, a failure leaves the state as it is and only sets the error message.
    if (failure && isCurrentAuthentication(expectedSession, request)) {
        pendingAuthPassword_.reset();
        setErrorMessage(errorText(failure));
    }
    if (authenticationRequest_ == request) {
        pendingAuthPassword_.reset();
        setIsAuthenticating(false);
    }
}

QCoro::Task<> VaultStore::unlockSteps(QUuid expectedSession, QUuid request) {
    const QPointer<VaultStore> self(this);
    const auto current = [&] { return isCurrentAuthentication(expectedSession, request); };
    if (state_ != State::locked || !current())
        co_return;

    const std::optional<QByteArray> local =
        readIfPresent(vaultURL_, QStringLiteral("Entsperren: lokalen Hortel lesen"));
    if (!current())
        co_return;
    // Path named in staged errors: the local file, or the cloud file when none exists locally.
    const QString target = local ? vaultURL_ : cloudURL();

    QList<QByteArray> candidates;
    std::optional<SyncDiscovery> discovery;
    // A local file is the only candidate; without one, the discovered cloud candidates are tried.
    if (local) {
        candidates.append(*local);
    } else {
        QCoro::Task<SyncDiscovery> discovering = discoverCloud();
        discovery = co_await std::move(discovering);
        if (!self)
            co_return;
        candidates = discovery->candidates;
    }

    if (!current() || !pendingAuthPassword_)
        co_return;
    const QString password = *std::exchange(pendingAuthPassword_, std::nullopt);
    // No candidate at all is an invalid backup, reported after the password was consumed.
    if (candidates.isEmpty())
        throw HortelError::invalidBackup();

    // A cloud-database candidate is not a file of ours, so its failure carries no stage.
    const bool staged = local || !usesCloudKit_;
    std::exception_ptr lastError = std::make_exception_ptr(HortelError::invalidPassword());
    std::optional<Authentication> opened;
    qsizetype openedIndex = -1;
    // Tries candidates in order, at most maximumUnlockCandidates; the first that opens wins. With
    // six candidates, four are tried and, if all fail, the fourth one's error is thrown.
    for (qsizetype index = 0; index < std::min(candidates.size(), maximumUnlockCandidates); ++index) {
        std::exception_ptr error;
        try {
            QCoro::Task<Authentication> attempt = authenticateInBackground(candidates.at(index), password, true);
            opened.emplace(co_await std::move(attempt));
        } catch (...) {
            error = std::current_exception();
        }
        // A superseded attempt derives nothing more.
        if (!self || !current())
            co_return;
        if (!error) {
            openedIndex = index;
            break;
        }
        // rethrowAtStage runs inside the catch so the original error is current; the staged
        // exception it throws replaces error.
        if (staged) {
            try {
                try {
                    std::rethrow_exception(error);
                } catch (...) {
                    rethrowAtStage(QStringLiteral("Entsperren: Inhalt authentifizieren"), target);
                }
            } catch (...) {
                error = std::current_exception();
            }
        }
        lastError = error;
    }
    if (!opened)
        std::rethrow_exception(lastError);

    checkSessionTimeout();
    if (!current())
        co_return;

    // A local file becomes the authenticated baseline. A cloud candidate is written as the new
    // local vault: a file-sync candidate keeps its original bytes as source data, and a CloudKit
    // one is adapted first.
    if (local) {
        authenticatedData_ = *local;
        authenticatedEnvelope_ = opened->envelope;
    } else {
        std::optional<QByteArray> sourceData;
        if (usesCloudKit_) {
            opened->payload = payloadForCloudKitAdoption(opened->payload, opened->key, *discovery);
            // Adoption changed the payload, so the envelope is re-sealed to match it before
            // persisting.
            opened->envelope.setPayload(encrypt(SecureBytes(opened->payload.encodedForSealing()).bytes(), opened->key));
        } else {
            sourceData = candidates.at(openedIndex);
        }
        // Expecting no predecessor: an existing local vault is never replaced.
        persist(opened->envelope, std::nullopt, false, sourceData, false, expectedSession);
        setBackupStatus(adoptedText);
    }

    checkSessionTimeout();
    if (!current())
        co_return;

    openSession(std::move(opened->key), std::move(opened->payload), std::move(opened->checked), true);
    setErrorMessage(std::nullopt);
    // A successful unlock clears the earlier error and access messages.
    setAccessStatus(std::nullopt);
    requestSynchronization(true);
}

// Uses no store state, so it runs on the background executor. A salt that is not valid base64 is
// an invalid backup. Only a failure to unwrap the vault key reports invalidPassword. Bad key
// bytes, payload decryption or JSON errors all become invalidBackup.
VaultStore::Authentication VaultStore::authenticate(const QByteArray& data, const QString& masterPassword,
                                                    const KeyDerivation& derive) {
    VaultEnvelope envelope = VaultEnvelopeValidation::decode(data);
    const std::optional<QByteArray> salt = base64::decode(envelope.salt().toLatin1());
    if (!salt)
        throw HortelError::invalidBackup();
    const SymmetricKey masterKey = derive(masterPassword, *salt, envelope.iterations());

    // The only place a wrong password shows.
    SecureBytes keyBytes;
    try {
        keyBytes = SecureBytes(decrypt(envelope.wrappedVaultKey(), masterKey));
    } catch (...) {
        throw HortelError::invalidPassword();
    }
    std::optional<SymmetricKey> key = SymmetricKey::fromBytes(keyBytes.bytes());
    if (!key)
        throw HortelError::invalidBackup();

    try {
        SecureBytes plaintext(decrypt(envelope.payload(), *key));
        VaultPayload payload = VaultPayload::fromJson(json::parseObject(plaintext.bytes()));
        return Authentication{std::move(envelope), std::move(*key), std::move(payload)};
    } catch (...) {
        throw HortelError::invalidBackup();
    }
}

// --- Sessions ---

VaultSyncState::CheckedRevisions VaultStore::checkedAtOpening(const std::optional<VaultSyncState>& state) {
    // Without a sync state the set stays empty; validate fills it, and a state that fails
    // validation also yields an empty set.
    VaultSyncState::CheckedRevisions checked;
    if (!state)
        return checked;
    try {
        state->validate(checked);
    } catch (...) {
        // Opening does not refuse such a state; the first commit does, with its own error.
        return {};
    }
    return checked;
}

// The new session ID from beginSession resets masterAuthenticatedSessionID_, so it is set only
// afterwards. The checked revisions are stored after beginSession as well.
void VaultStore::openSession(SymmetricKey key, VaultPayload payload, VaultSyncState::CheckedRevisions checked,
                             bool masterPassword) {
    vaultKey_ = std::move(key);
    setVault(std::move(payload));
    setState(State::unlocked);
    localBiometricStartupReady_ = true;
    beginSession(true);
    // Only the master password opens a session in which Touch ID may be set up.
    if (masterPassword)
        masterAuthenticatedSessionID_ = sessionID_;
    SessionChecks& checks = sessionChecks();
    checks.revisions = std::move(checked);
}

void VaultStore::beginSession(bool preservingActivity) {
    const std::optional<BackgroundSession> previous = backgroundSession_;
    // A new ID makes every pending attempt keyed to the old session stale.
    setSessionID(QUuid::createUuid());
    masterAuthenticatedSessionID_.reset();
    if (!preservingActivity)
        lastActivity_ = clock_->monotonicNow();
    if (!appIsBackground_)
        backgroundSession_.reset();
    else
        backgroundSession_ =
            BackgroundSession{sessionID_, preservingActivity && previous ? previous->since : lastActivity_};
    setLockMessage(std::nullopt);
}

QString VaultStore::cloudURL() const {
    // The current file name inside the backup directory.
    return backupDirectory_ + QLatin1Char('/') + product_.legacyNames().current;
}

QString VaultStore::cloudKitAvailabilityStatus() const {
    // Checked in order, first match wins: file sync, missing configuration, not unlocked, not
    // enabled for this vault, enabled.
    if (!usesCloudKit_)
        return QStringLiteral("FileProvider-Abgleich für diese explizite lokale Sitzung.");
    if (!cloudKitConfiguration_)
        return QStringLiteral("CloudKit ist noch nicht konfiguriert; der lokale Hortel bleibt verfügbar.");
    if (state_ != State::unlocked)
        return QStringLiteral("CloudKit konfiguriert. Zum Prüfen der Aktivierung und Kontozuordnung entsperren. "
                              "Beide Macs benötigen die aktuelle Hortel-Version.");
    if (!vault_.cloudKitSync)
        return QStringLiteral("CloudKit konfiguriert, noch nicht für diesen lokalen Hortel aktiviert. Beide Macs "
                              "benötigen die aktuelle Hortel-Version.");
    return QStringLiteral("CloudKit-Kontozuordnung gespeichert; bei jedem Abgleich erneut geprüft. Kein Nachweis "
                          "der Ankunft auf dem anderen Mac.");
}

} // namespace hortel
