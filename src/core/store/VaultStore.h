#pragma once

#include "biometric/VaultAutomaticBiometricGate.h"
#include "biometric/VaultBiometricUnlock.h"
#include "config/VaultProductConfiguration.h"
#include "desktop/VaultClipboard.h"
#include "desktop/VaultFilePanels.h"
#include "desktop/VaultPrintJob.h"
#include "desktop/VaultSessionEvent.h"
#include "desktop/VaultSessionMonitoring.h"
#include "files/VaultAccessFailure.h"
#include "files/VaultBookmarkAccess.h"
#include "files/VaultBookmarkPreferences.h"
#include "files/VaultFileAccess.h"
#include "foundation/SymmetricKey.h"
#include "model/VaultEnvelope.h"
#include "model/VaultPayload.h"
#include "scheduling/VaultBackgroundExecutor.h"
#include "scheduling/VaultClock.h"
#include "scheduling/VaultScheduledCall.h"
#include "scheduling/VaultScheduler.h"
#include "store/SidebarSelection.h"
#include "sync-model/SyncCancellation.h"
#include "sync-model/VaultCloudKitConfiguration.h"
#include "sync-model/VaultSyncTransporting.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace hortel {

class VaultStore;

// Builds the collaborators a product build uses by default. Each maker is called only when the store needs
// that default; tests and the demo pass their own.
struct VaultStoreFactories {
    std::function<std::shared_ptr<VaultClipboard>()> systemClipboard;
    // The folder transport over the store's file and bookmark access.
    std::function<std::shared_ptr<VaultSyncTransporting>(const VaultFileAccess&, const VaultBookmarkAccess&)>
        folderTransport;
    // The CloudKit transport with its default client factory and temporary folder.
    std::function<std::shared_ptr<VaultSyncTransporting>()> cloudKitTransport;
    // The Touch ID service on the product's Keychain item.
    std::function<std::shared_ptr<VaultBiometricUnlock>(const QString& service,
                                                        const std::optional<QString>& accessGroup)>
        nativeBiometricUnlock;
    // The bookmark preferences of a named suite; nothing when the suite cannot be opened. An empty suite is the
    // standard settings.
    std::function<std::shared_ptr<VaultBookmarkPreferences>(const QString& suite, const QString& key)> localPreferences;
    // The desktop's session monitor reporting to the store.
    std::function<std::unique_ptr<VaultSessionMonitoring>(VaultStore&)> sessionMonitor;
    // The desktop's open, save and folder panels for the store; none: operations that need a panel do nothing.
    std::function<std::shared_ptr<VaultFilePanels>(VaultStore&)> filePanels;
    // Whether the application shows a modal window; none: it never does.
    std::function<bool()> modalWindowShown;
    // A whole-vault print job over the decrypted vault, bound to the session through its two callbacks.
    std::function<std::shared_ptr<VaultPrintJob>(
        const VaultPayload& payload, const VaultProductConfiguration::Branding& branding,
        std::function<bool()> isCurrentSession, std::function<void(const QString&)> onFailure)>
        printJob;
};

// The one object through which the application works on the vault. It lives on the GUI thread, owns the
// session, the vault key and the decrypted vault, and publishes its state to the views. Every published field
// has a change signal that fires on every assignment, also of an equal value; willChange() fires before any
// published field is assigned.
class VaultStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(hortel::VaultPayload vault READ vault NOTIFY vaultChanged)
    Q_PROPERTY(QString syncStatus READ syncStatus NOTIFY syncStatusChanged)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)
    Q_PROPERTY(bool hasSavedBackupFolderSelection READ hasSavedBackupFolderSelection NOTIFY
                   hasSavedBackupFolderSelectionChanged)
    Q_PROPERTY(
        hortel::VaultBiometricCapability biometricCapability READ biometricCapability NOTIFY biometricCapabilityChanged)
    Q_PROPERTY(std::optional<QString> biometricStatus READ biometricStatus NOTIFY biometricStatusChanged)
    Q_PROPERTY(std::optional<QString> biometricPrompt READ biometricPrompt NOTIFY biometricPromptChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString backupStatus READ backupStatus NOTIFY backupStatusChanged)
    Q_PROPERTY(std::optional<hortel::VaultAccessFailure> accessStatus READ accessStatus NOTIFY accessStatusChanged)
    Q_PROPERTY(QUuid sessionID READ sessionID NOTIFY sessionIDChanged)
    Q_PROPERTY(std::optional<QString> lockMessage READ lockMessage NOTIFY lockMessageChanged)
    Q_PROPERTY(std::optional<hortel::VaultStore::BackupImportRequest> pendingImport READ pendingImport NOTIFY
                   pendingImportChanged)
    Q_PROPERTY(bool isActivatingCloudKit READ isActivatingCloudKit NOTIFY isActivatingCloudKitChanged)

public:
    enum class State { setup, locked, unlocked };
    Q_ENUM(State)

    // A backup import waiting for the backup's master password; identified by its id.
    struct BackupImportRequest {
        BackupImportRequest(QString path, QUuid sessionID)
            : id(QUuid::createUuid()), path(std::move(path)), sessionID(sessionID) {}

        QUuid id;
        // The backup file the user chose.
        QString path;
        // The session the import was asked for in.
        QUuid sessionID;
    };

    // What the store is built from. Absent optional values and null pointers take the defaults of the wiring.
    struct Dependencies {
        VaultProductConfiguration product = VaultProductConfiguration::compiledDefault();
        // An explicit vault file.
        std::optional<QString> storageURL;
        // An explicit backup folder.
        std::optional<QString> backupDirectory;
        // Default: the boot-time clock.
        std::shared_ptr<VaultClock> clock;
        // Default: the system clipboard.
        std::shared_ptr<VaultClipboard> clipboard;
        VaultFileAccess files;
        VaultBookmarkAccess bookmarkAccess;
        std::shared_ptr<VaultBookmarkPreferences> preferences;
        // The folder transport.
        std::shared_ptr<VaultSyncTransporting> syncTransport;
        std::optional<bool> automaticSync;
        std::shared_ptr<VaultBiometricUnlock> biometricUnlock;
        std::optional<VaultCloudKitConfiguration> cloudKitConfiguration;
        std::shared_ptr<VaultSyncTransporting> cloudKitTransport;
        std::optional<bool> useCloudKit;
        // Default: queued calls and timers on the GUI event loop.
        std::shared_ptr<VaultScheduler> scheduler;
        // Default: a pool of its own.
        std::shared_ptr<VaultBackgroundExecutor> backgroundExecutor;
        // Default: the factories' panels.
        std::shared_ptr<VaultFilePanels> filePanels;
        // The identifier of the running application, compared with the product's bundle identifier for a store
        // without explicit locations. Absent: the running application has none and never matches.
        std::optional<QString> runningBundleIdentifier;
        // Where the defaults come from; none by default: the program passes the system's collaborators.
        VaultStoreFactories factories;
    };

    // Stops the process when a demonstration has no explicit vault file, or when a store without explicit
    // locations does not run under the product's identity.
    explicit VaultStore(Dependencies dependencies, QObject* parent = nullptr);
    ~VaultStore() override;

    VaultStore(const VaultStore&) = delete;
    VaultStore& operator=(const VaultStore&) = delete;

    // --- Published state ---
    State state() const { return state_; }
    const VaultPayload& vault() const { return vault_; }
    const QString& syncStatus() const { return syncStatus_; }
    bool isAuthenticating() const { return isAuthenticating_; }
    bool hasSavedBackupFolderSelection() const { return hasSavedBackupFolderSelection_; }
    const VaultBiometricCapability& biometricCapability() const { return biometricCapability_; }
    const std::optional<QString>& biometricStatus() const { return biometricStatus_; }
    // While a fingerprint prompt waits for a finger: its reason and what to do, for the views to show.
    const std::optional<QString>& biometricPrompt() const { return biometricPrompt_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const QString& backupStatus() const { return backupStatus_; }
    const std::optional<VaultAccessFailure>& accessStatus() const { return accessStatus_; }
    const QUuid& sessionID() const { return sessionID_; }
    const std::optional<QString>& lockMessage() const { return lockMessage_; }
    const std::optional<BackupImportRequest>& pendingImport() const { return pendingImport_; }
    bool isActivatingCloudKit() const { return isActivatingCloudKit_; }

    // The demo session writes these two while it seeds its sample vault; the alert clears the error.
    void setSyncStatus(const QString& text);
    void setBackupStatus(const QString& text);
    void setErrorMessage(const std::optional<QString>& text);

    // --- Fixed wiring, read-only ---
    const QString& vaultURL() const { return vaultURL_; }
    const QString& backupDirectory() const { return backupDirectory_; }
    const QString& knownBackupDirectory() const { return knownBackupDirectory_; }
    const VaultProductConfiguration& product() const { return product_; }
    qint64 iterations() const { return iterations_; }
    bool automaticSync() const { return automaticSync_; }
    bool usesCloudKit() const { return usesCloudKit_; }
    const std::optional<VaultCloudKitConfiguration>& cloudKitConfiguration() const { return cloudKitConfiguration_; }
    const std::shared_ptr<VaultSyncTransporting>& syncTransport() const { return syncTransport_; }
    const std::shared_ptr<VaultSyncTransporting>& fileProviderTransport() const { return fileProviderTransport_; }
    const std::shared_ptr<VaultBookmarkPreferences>& preferences() const { return preferences_; }
    const std::shared_ptr<VaultBiometricUnlock>& biometricUnlock() const { return biometricUnlock_; }
    const std::shared_ptr<VaultClipboard>& clipboard() const { return clipboard_; }
    const QUuid& syncActor() const { return syncActor_; }
    bool localBiometricStartupReady() const { return localBiometricStartupReady_; }
    bool localCreationRequested() const { return localCreationRequested_; }

    // --- Shared operations ---
    // The bytes of the local vault file, or nothing when there is none. Other failures: VaultAccessFailure.
    std::optional<QByteArray> localCiphertext(const QString& stage = QStringLiteral("Lokalen Hortel lesen"));
    // The text of a failure as the user reads it: a known error's message, a record that does not decode as a
    // damaged synchronisation state, anything else as a failed step.
    static QString errorText(const std::exception_ptr& error);
    void setCloudKitActivation(bool active);
    void authorizeLocalCreation();

    // --- Session lifecycle, lock and time-outs ---
    // Ends the session: drops key, vault, drafts, a pending import and our clipboard copy; a store in set-up
    // stays in set-up. The reason is shown on the unlock screen.
    void lock(const std::optional<QString>& reason = std::nullopt);
    // Stops every creation, unlock and Touch ID attempt without ending the session.
    void cancelAuthentication();
    // Locks after 5 minutes in the background or 15 minutes without input, for an active store only.
    void checkSessionTimeout();
    // True when the vault is open after the time-out check.
    bool requireUnlocked();
    void handleSessionEvent(VaultSessionEvent event);
    void startSessionMonitoring();
    void stopSessionMonitoring();
    bool hasDecryptedKey() const { return vaultKey_.has_value(); }
    bool hasPendingAuthentication() const { return pendingAuthPassword_.has_value(); }
    bool hasSessionMonitoring() const { return sessionMonitoring_ != nullptr; }
    // Counts the view as showing the decrypted vault for as long as it exists. A view goes only once the
    // operation that ended its session has returned, so the vault stays shown a little beyond a lock.
    void addVaultView(QObject* view);
    // Whether anything decrypted may still be on screen: the store is unlocked, or a vault view still exists.
    bool showsVault() const { return state_ == State::unlocked || !vaultViews_.isEmpty(); }

    static constexpr double backgroundLimitSeconds = 300;
    static constexpr double idleLimitSeconds = 900;

    // --- Clipboard ---
    // Copies a value of the open vault and clears it again after 30 seconds, if it is still ours.
    void copyToClipboard(const QString& value);
    // Prints the whole vault from the window; the demo refuses, a locked store or no window does nothing.
    void printEntireVault(QObject* parentWindow);
    bool hasPrintJob() const { return printJob_ != nullptr; }
    static constexpr double clipboardClearSeconds = 30;

    // --- Persisting the vault file ---
    // The compare-and-swap write of the vault file with a rescue copy of its predecessor. Throws HortelError
    // (invalidBackup, changedVault, sessionChanged) or VaultAccessFailure; see the source for the steps.
    void persist(const VaultEnvelope& envelope, const std::optional<QByteArray>& expectedLocalData,
                 bool explicitRestore, const std::optional<QByteArray>& sourceData, bool publishCloudBackup,
                 const std::optional<QUuid>& expectedSessionID);
    // What persisting an envelope writes: the envelope validated, the bytes (its own encoding, or the source
    // bytes handed in) within the file bound, and the envelope those bytes decode to (none when handed-in bytes
    // do not decode). Pure, so a caller may prepare it away from the GUI thread. Throws HortelError.
    struct VaultFileContent {
        QByteArray bytes;
        std::optional<VaultEnvelope> decoded;
    };
    static VaultFileContent vaultFileContent(const VaultEnvelope& envelope,
                                             const std::optional<QByteArray>& sourceData);
    // The same write with content prepared before.
    void persist(const VaultFileContent& content, const std::optional<QByteArray>& expectedLocalData,
                 bool explicitRestore, bool publishCloudBackup, const std::optional<QUuid>& expectedSessionID);
    // An atomic owner-only write, failures as VaultAccessFailure with the stage "Verschlüsselte Datei schreiben".
    void writeEncrypted(const QByteArray& bytes, const QString& path);
    // The rescue copies of the vault file and the vault file itself: pretty JSON with sorted keys.
    static QByteArray prettyEncoded(const VaultEnvelope& envelope);

    // --- Backup folder access ---
    // Reads a file that must exist; every failure, missing included, as VaultAccessFailure with the stage.
    QByteArray readRequired(const QString& path, const QString& stage);
    // The path compared by every location rule: cleaned, absolute, precomposed.
    static QString normalizedPath(const QString& path);
    // Throws HortelError::invalidBackup unless the folder is the known backup folder, by path or identity.
    void verifyBackupFolder(const QString& path);

    // --- Creation, unlock and start-up discovery ---
    // Decides between set-up and unlock once after start: a local vault file, a vault found through the active
    // transport or any history there lead to the unlock screen, nothing at all to set-up. Never throws.
    QCoro::Task<> discoverStartup();
    // Creates a new vault under the password while in set-up and opens it. Returns the handle of the attempt,
    // a default handle when refused; results arrive in the published fields.
    VaultScheduledCall create(const QString& masterPassword);
    // Opens the local vault with the password, or without one adopts the first vault found through the
    // transport that opens with it. Returns the handle of the attempt, a default handle when refused.
    VaultScheduledCall unlock(const QString& masterPassword);
    // The user's explicit choice of a new local vault while the cloud database is in use and no local vault
    // file exists: moves the locked store to set-up. False when refused or failed.
    bool requestLocalVaultCreation();
    // The request every road to the active backend starts from. Throws in cloud-database mode only.
    SyncAccessRequest syncAccess(const SyncCancellationPtr& cancellation) const;
    // One discovery through the active transport under a fresh token; a result that arrives after the session
    // or the synchronisation generation changed is VaultSyncError::stale.
    QCoro::Task<SyncDiscovery> discoverCloud();
    // A payload found in the cloud database, bound to the account reached and carrying a valid revision state.
    // Works on a copy.
    VaultPayload payloadForCloudKitAdoption(const VaultPayload& payload, const SymmetricKey& key,
                                            const SyncDiscovery& discovery) const;
    QString cloudKitAvailabilityStatus() const;
    // PBKDF2 of the master password; replaceable so that tests need not pay for the rounds.
    using KeyDerivation =
        std::function<SymmetricKey(const QString& password, const QByteArray& salt, qint64 iterations)>;

    // --- Revisions, changes and conflicts ---
    // The commit path every change takes. The revision state to record a change in: the vault's own, checked,
    // or one built from the plain lists of an older vault; nothing when such a vault is too large for one (the
    // status line then says so). Validation errors pass.
    std::optional<VaultSyncState> stateForMutation();
    // The next revision counter of this store; VaultSyncError::limit when exhausted.
    std::uint64_t nextSyncCounter();
    // Advances a counter the same way, for work that records away from the store.
    static std::uint64_t advanceSyncCounter(std::uint64_t& counter);
    // Replaces the payload's folders and entries by the projection of the state and stores the state in it.
    static void project(const VaultSyncState& state, VaultPayload& payload);
    // Projects the state onto the candidate and queues one commit file of it in the outbox in use, after
    // checking that every pending commit is contained in it.
    void prepareCandidate(VaultPayload& candidate, const VaultSyncState& state);
    // Commits a local change and reports it in the status line; failures become errorMessage.
    bool finishMutation(const VaultPayload& payload);
    // Seals the payload and writes it over the file this session last read or wrote, with a rescue copy, then
    // publishes it. Returns true or throws; a write with an unclear outcome locks the session.
    bool commitPayload(const VaultPayload& payload, bool remoteSync = false);
    // commitPayload() of a payload whose sealed box was made by sealPayload() under the session's key, for
    // instance away from the GUI thread.
    bool commitSealedPayload(const VaultPayload& payload, const CipherText& sealed);
    // The part of a commit that needs nothing of the store: checks the payload's outbox and cloud state, then
    // encodes and seals it. `known` may hold the state's encoding already, and `checkedOutbox` files that passed
    // the outbox's file checks. Pure; runs on any thread.
    static CipherText sealPayload(const VaultPayload& payload, const SymmetricKey& key,
                                  const EncodedSyncState* known = nullptr,
                                  const QList<SyncPendingFile>& checkedOutbox = {});
    // The largest size estimate at which an older vault still gets a revision state: one sync file.
    static constexpr qint64 legacyStateEstimateLimit = 6291456;
    // The revisions this session has seen pass validation; recording into the state of a change checks
    // against them, so that only what is new is derived again.
    VaultSyncState::CheckedRevisions& checkedRevisions();

    // Folder and entry changes: true when committed. A refusal (locked, a commit running, a blank or taken
    // name, a folder not listed) leaves errorMessage alone; failures while recording set it.
    bool createFolder(const QString& name);
    bool renameFolder(const QUuid& id, const QString& name);
    bool deleteFolder(const QUuid& id);
    // Saves the entry as shown (for a conflict variant, under the variant's id), stamped with the current time.
    bool upsert(const VaultEntry& entry);
    // Deletes the entry as listed.
    bool deleteEntry(const VaultEntry& entry);
    // Writes the unchanged vault again.
    void save();

    // Editing holds synchronisation off until the last token comes back.
    QUuid beginEditing();
    void endEditing(const QUuid& token);
    // The stored value behind a shown item (without conflict suffix), carrying the shown id.
    VaultEntry rawEntryForEditing(const VaultEntry& entry) const;
    Folder rawFolderForEditing(const Folder& folder) const;
    // Whether the shown item's register has several heads, and whether one of them is a deletion.
    bool entryHasConflict(const QUuid& id) const;
    bool entryHasDeletionConflict(const QUuid& id) const;
    bool folderHasConflict(const QUuid& id) const;
    bool folderHasDeletionConflict(const QUuid& id) const;
    // A variant as the user was shown it: the register behind it, the revision it showed and every head the
    // register had then. A resolution names it, so that the choice never lands on a value the user did not see.
    struct ShownVariant {
        QUuid origin;
        QString revision;
        QSet<QString> heads;

        friend bool operator==(const ShownVariant&, const ShownVariant&) = default;
    };
    // Taken when the item is shown: nothing unless the published vault lists exactly this item under its id
    // with a revision behind it.
    std::optional<ShownVariant> shownEntryVariant(const VaultEntry& entry) const;
    std::optional<ShownVariant> shownFolderVariant(const Folder& folder) const;
    // Ends a conflict by recording over every head: the shown variant, optionally keeping the others as new
    // items, or a deletion. True when committed. When the register's heads are no longer those shown, nothing
    // is recorded and errorMessage says the local state changed; the published vault shows the new variants.
    bool resolveEntryConflict(const ShownVariant& shown, bool keepBoth = false, bool deleting = false);
    bool resolveFolderConflict(const ShownVariant& shown, bool keepBoth = false, bool deleting = false);

    // --- Sidebar queries on the published vault ---
    // The entries of the selection that match the search text, by title in the user's locale, stable.
    QList<VaultEntry> entriesForSidebar(const SidebarSelection& selection, const QString& query = {}) const;
    // Under every listed folder id, the number of entries filed in its logical folder.
    QHash<QUuid, int> folderEntryCounts() const;
    // The register origin of a listed folder, or the id itself.
    QUuid logicalFolderID(const QUuid& id) const;

    // --- Synchronisation ---
    // Schedules one run unless automatic synchronisation is off, the vault is closed, an editor is open or a
    // task already exists; unforced requests also wait 20 seconds after the last run began. Dropped, not queued.
    void requestSynchronization(bool force = false);
    // One run: prepares the vault, exchanges the outbox through the active transport and applies the answer.
    // Never throws; the outcome is the status line, or nothing when the run became stale meanwhile.
    QCoro::Task<> synchronizeNow();
    // Verifies and merges what an exchange delivered, updates the outbox and seen names, commits when anything
    // changed and writes the status line. Throws before anything is written. The files are opened, merged and
    // the commit sealed on the background executor; a local commit meanwhile is joined, never overwritten, and
    // a lock, a new session or an open editor meanwhile make the result stale. Public because the benchmarks
    // drive it directly.
    QCoro::Task<> applyExchange(SyncExchangeResult result);
    // Activates direct cloud-database synchronisation for the open vault; true when it is activated afterwards.
    QCoro::Task<bool> activateCloudKitSync();

    // The status line after an applied exchange; numbers in plain digits.
    struct ExchangeSummary {
        qsizetype pending = 0;
        qsizetype acknowledged = 0;
        bool received = false;
        bool more = false;
        qsizetype conflicts = 0;
        std::optional<QString> legacyWarning;
    };
    static QString exchangeStatusText(bool cloudKit, const ExchangeSummary& summary);
    // Registers of the state with more than one head, at least one of them live.
    static qsizetype conflictCount(const VaultSyncState& state);

    static constexpr double synchronizationSpacingSeconds = 20;

    // --- Backups and the folder grant ---
    // Writes the vault file's bytes of this session, stamped with the export time, where the user chooses in
    // the save panel. Refused in the demonstration; quiet when locked or when the session ends meanwhile.
    void exportBackup();
    // Runs one synchronisation at once, whatever the automatic setting and the spacing between runs say; the
    // run itself re-checks the session and reports through the synchronisation status.
    void backupEncryptedVaultNow();
    // Asks for the backup folder in the folder panel and grants the chosen one.
    void grantBackupFolderAccess();
    // Grants the folder through the folder transport and keeps its bookmark; true when it was stored. Without
    // expectedSessionID the current session is expected. From set-up the store moves to locked, in a new session.
    QCoro::Task<bool> grantBackupFolderAccess(std::optional<QString> selectedURL,
                                              std::optional<QUuid> expectedSessionID);
    // Asks for a backup file in the open panel and publishes the import request for it.
    void importBackup();
    // Publishes the request whose prompt asks for the backup's master password; a locked store begins a session
    // for it. Nothing in set-up or for another session.
    void presentBackupImport(const QString& path, std::optional<QUuid> expectedSessionID = std::nullopt);
    // Opens the backup with its password, merges it into the local vault (or restores a plain backup whole into
    // an empty one), writes the result with a rescue copy and locks. Runs only for the pending request of this
    // file and session, and only while it stays the pending one. False with errorMessage set on failure,
    // quietly when the session ended or the request was dismissed or replaced. Synchronisation, folder and
    // entry changes wait meanwhile.
    QCoro::Task<bool> importBackup(QString path, QString masterPassword,
                                   std::optional<QUuid> expectedSessionID = std::nullopt);
    // The prompt closed without importing: clears the request with this id if it is still the pending one.
    void dismissBackupImport(const QUuid& requestID);

    // --- Touch ID ---
    // The unlock screen reports whether a master password is being typed: the automatic prompt waits while one
    // is, and typing ends an automatic check or prompt already under way.
    void updateMasterPasswordDraft(bool typing);
    // The unlock screen came up, with whether the application is the active one.
    void automaticBiometricViewAppeared(bool isForeground);
    // A Touch ID service exists and can attempt now; never in the demonstration.
    bool canUseBiometrics() const;
    // Nothing without a Touch ID service; the last Touch ID status while an attempt can be made; otherwise why
    // it cannot.
    std::optional<QString> biometricAvailabilityMessage() const;
    // Sets up Touch ID unlock for the vault opened with the master password in this session; removes it again.
    // Each returns the handle of its task, a default handle when refused; outcomes arrive in biometricStatus and
    // errorMessage.
    VaultScheduledCall enrollBiometricUnlock();
    VaultScheduledCall disableBiometricUnlock();
    // The snapshot of session and vault a Touch ID request is bound to. Reads the local vault file; throws
    // VaultBiometricError::stateChanged when there is no session to bind to or the file is not the session's,
    // or the read or decoding error.
    VaultBiometricState currentBiometricState();
    // SHA-256 of the envelope without payload and dates: changes with the password or the vault, not with a save.
    static QByteArray keyEnvelopeFingerprint(const VaultEnvelope& envelope);

signals:
    void willChange();
    void stateChanged();
    void vaultChanged();
    void syncStatusChanged();
    void isAuthenticatingChanged();
    void hasSavedBackupFolderSelectionChanged();
    void biometricCapabilityChanged();
    void biometricStatusChanged();
    void biometricPromptChanged();
    void errorMessageChanged();
    void backupStatusChanged();
    void accessStatusChanged();
    void sessionIDChanged();
    void lockMessageChanged();
    void pendingImportChanged();
    void isActivatingCloudKitChanged();
    // The last vault view has gone.
    void vaultViewsGone();

private:
    friend struct VaultStoreTestAccess;

    // --- Published state ---
    // Stores a published value and notifies, also when the value did not change.
    template <typename T> void publish(T& field, T value, void (VaultStore::*changed)());

    void setState(State state);
    void setVault(VaultPayload vault);
    void setIsAuthenticating(bool value);
    void setHasSavedBackupFolderSelection(bool value);
    void setBiometricCapability(VaultBiometricCapability capability);
    void setBiometricStatus(const std::optional<QString>& text);
    void setBiometricPrompt(const std::optional<QString>& text);
    void setAccessStatus(const std::optional<VaultAccessFailure>& failure);
    void setSessionID(const QUuid& id);
    void setLockMessage(const std::optional<QString>& text);
    void setPendingImport(const std::optional<BackupImportRequest>& request);

    // --- Touch ID ---
    // Asks the Touch ID service for its capability in a task and publishes the answer.
    void refreshBiometricCapability();
    // Publishes the service's prompts while they wait.
    void showBiometricPrompts();
    // Ends the automatic check and the Touch ID service's request, whose prompt lets the reader go at once.
    void endBiometricRequests();
    // The application left the foreground, and with it the window the prompt lives in: a running Touch ID
    // unlock or set-up ends as cancelled, and what it would still return is dropped.
    void cancelBiometricVerification();
    // Offers the Touch ID prompt by itself when the unlock screen may show it: once per foreground period, only
    // with nothing else going on and an item for the local vault.
    void requestAutomaticBiometricUnlock();
    // The automatic road's check: capability, then the item without a prompt, then the prompt.
    QCoro::Task<> automaticBiometricCheck(std::shared_ptr<VaultBiometricUnlock> service, QUuid request, QUuid session,
                                          std::uint64_t generation, QUuid epoch);
    // Whether the application shows a modal window now.
    bool modalWindowShown() const { return modalWindowShown_ && modalWindowShown_(); }
    VaultScheduledCall unlockWithBiometrics(bool automatic);
    QCoro::Task<> completeBiometricUnlock(QUuid expectedSession, QUuid request);
    QCoro::Task<> biometricUnlockSteps(QUuid expectedSession, QUuid request, bool automatic);
    QCoro::Task<> completeBiometricEnrollment(QUuid expectedSession, QUuid request);
    // A set-up or removal that succeeded: its text, once the time-out check leaves the request open.
    void confirmBiometricChange(const QUuid& expectedSession, const QUuid& request, const QString& text);
    QCoro::Task<> completeBiometricRemoval(QUuid expectedSession, QUuid request);

    // --- Fixed wiring ---
    // Construction steps.
    void wire(Dependencies& dependencies);
    void readAtStartup();

    // --- Shared operations ---
    // Reads a file through the location rule; nothing when it is missing; other failures as VaultAccessFailure.
    std::optional<QByteArray> readIfPresent(const QString& path, const QString& stage, bool alreadyCoordinated = false);
    // Runs step; HortelError::invalidPassword and a VaultAccessFailure pass, anything else is wrapped with the
    // stage and the target.
    template <typename Step> auto atStage(const QString& stage, const QString& target, Step&& step);
    [[noreturn]] static void rethrowAtStage(const QString& stage, const QString& target);

    // --- Session lifecycle, lock and time-outs ---
    struct BackgroundSession {
        QUuid id;
        double since = 0;
    };
    bool isActive() const;

    // --- Clipboard ---
    // Clears the clipboard if it still holds our copy. expectedCopy names the copy a delayed clear was made
    // for; nothing clears whatever copy is outstanding (the lock).
    void clearCopiedClipboard(std::optional<std::uint64_t> expectedCopy);

    // --- Persisting the vault file ---
    // The automatic backup into the backup folder.
    // Writes a dated snapshot of the bytes just persisted and moves the current copy forward when it still holds
    // what they replaced. Returns the status text; throws on failure, the local vault file is never touched.
    QString writeAutomaticBackup(const QByteArray& bytes, const std::optional<QByteArray>& replacing,
                                 const QUuid& expectedSessionID);
    QString backupFailureMessage(const std::exception_ptr& error) const;

    // --- Backup folder access ---
    // Backup folder scope.
    template <typename Body> auto withScope(const QString& path, Body&& body);
    template <typename Body> auto withBackupScope(Body&& body);
    void prepareBackupAccess();
    template <typename Body> auto reading(const QString& path, Body&& body);
    void restoreBackupBookmark();

    // --- Creation, unlock and start-up discovery ---
    // What an envelope file and its password open to.
    struct Authentication {
        VaultEnvelope envelope;
        SymmetricKey key;
        VaultPayload payload;
        // For a session opening on the payload: the revisions of its state that passed validation
        // (checkedAtOpening()); empty unless asked for.
        VaultSyncState::CheckedRevisions checked{};
    };
    // Decodes and opens an envelope file: HortelError::invalidPassword when the password does not open the
    // wrapped key, invalidBackup for any other defect. Pure; runs on any thread.
    static Authentication authenticate(const QByteArray& data, const QString& masterPassword,
                                       const KeyDerivation& derive);
    // Steps 3 to 5 shared by creation and unlock: marks the store authenticating under a new request.
    void beginAuthentication(const QString& masterPassword);
    // Stops the start-up discovery's result, the previous attempt's task and the running synchronisation.
    void interruptForAuthentication();
    // Raises isAuthenticating and counts the start as activity, in the background too.
    void markAuthenticating();
    // No authentication is current any more: whatever a running one still returns is dropped.
    void endAuthenticationRequest();
    VaultScheduledCall startAuthenticationTask(QCoro::Task<> (VaultStore::*completion)(QUuid, QUuid));
    QCoro::Task<> completeCreate(QUuid expectedSession, QUuid request);
    QCoro::Task<> createSteps(QUuid expectedSession, QUuid request);
    QCoro::Task<> completeUnlock(QUuid expectedSession, QUuid request);
    QCoro::Task<> unlockSteps(QUuid expectedSession, QUuid request);
    // The derivation and opening of one candidate, away from the GUI thread; for a session to open on it, also
    // the validation of its revision state.
    QCoro::Task<Authentication> authenticateInBackground(QByteArray data, QString masterPassword,
                                                         bool forSession = false);
    // The revisions a session opening on the state starts with as validated: all of them when the whole state
    // passes validation, none otherwise (the session's first commit then reports the failure as ever). Pure.
    static VaultSyncState::CheckedRevisions checkedAtOpening(const std::optional<VaultSyncState>& state);
    // A creation's or unlock's last step: the vault opens under the key in a new session, which takes over the
    // revisions validated for it; masterPassword marks the session as opened with the master password.
    void openSession(SymmetricKey key, VaultPayload payload, VaultSyncState::CheckedRevisions checked,
                     bool masterPassword);
    void beginSession(bool preservingActivity = false);
    bool isCurrentAuthentication(const QUuid& expectedSession, const QUuid& request) const;
    // The whole-vault file in the synchronisation folder.
    QString cloudURL() const;
    VaultSyncBackendBinding acceptedBinding(const SyncDiscovery& discovery, const QString& vaultID) const;
    // Shows why the start-up discovery failed.
    void reportStartupFailure(const std::exception_ptr& error);

    // --- Revisions, changes and conflicts ---
    // What the commit path has already checked in this session, so that the next commit need not derive it
    // again: revisions that passed validation, the outbox last queued, and the commit file last sealed with the
    // state inside it. Belongs to one session and is dropped on lock: the state holds secrets.
    struct SessionChecks {
        QUuid session;
        VaultSyncState::CheckedRevisions revisions;
        QList<SyncPendingFile> outbox;
        std::optional<SyncPendingFile> sealed;
        // The state sealed into `sealed`, with its encoding for the payload that carries it.
        EncodedSyncState sealedState;
    };
    // The checks of the current session, after dropping those of an earlier one.
    SessionChecks& sessionChecks();
    // The steps of commitPayload() around the sealing of the payload, which `seal` does after the guards.
    template <typename Seal> bool commitPayloadSealedBy(const VaultPayload& payload, Seal&& seal);

    // --- Synchronisation ---
    // Makes the vault ready for the active backend; for the folder a vault without revision state gets its
    // first commit here.
    void prepareInitialSync();
    // The exchange request of the active backend for the run's token. Changes nothing.
    SyncExchangeRequest makeExchangeRequest(const SyncCancellationPtr& cancellation) const;
    // Cancels the token of the operation in flight for the session and installs a new one for the next.
    SyncCancellationPtr replaceSyncCancellation();
    // The payload of a whole vault file sealed under the vault key: a received bootstrap or legacy copy.
    static VaultPayload openVaultFile(const QByteArray& bytes, const SymmetricKey& key);
    // What the background part of an exchange makes of the received files: the state before it with every commit
    // file and the legacy copy merged in, and the legacy copy's failure text.
    struct ReceivedFiles {
        VaultSyncState state;
        // Whether `state` differs from the base it was merged into.
        bool changed = false;
        std::optional<QString> legacyWarning;
    };
    // Verifies every received file and merges the commit files and the legacy copy into `base`. Heads that
    // `checked` already holds with the same content are not validated again. Pure; runs on any thread and opens
    // the files on threads of its own.
    static ReceivedFiles receiveFiles(const VaultSyncState& base, const SyncExchangeResult& result,
                                      const SymmetricKey& key, bool cloudKit, const QString& legacyPath,
                                      VaultSyncState::CheckedRevisions& checked);
    // The commit an exchange leads to from `base`, the vault as it is when the work starts: its bookkeeping, the
    // projection of `working` (`received`: it differs from the base's state) and, when anything changed, the sealed
    // payload.
    struct ExchangeCommit {
        VaultPayload candidate;
        std::optional<CipherText> sealed;
        ExchangeSummary summary;
    };
    static ExchangeCommit prepareExchangeCommit(const VaultPayload& base, const VaultSyncState& working, bool received,
                                                const SyncExchangeResult& result, bool cloudKit,
                                                const SymmetricKey& key);
    // One round of an exchange's background work and the revisions it checked.
    struct ExchangeWork {
        ReceivedFiles received;
        ExchangeCommit commit;
        VaultSyncState::CheckedRevisions checked;
    };
    // The checks an applied exchange repeats after each suspension: VaultSyncError::stale unless the session
    // is still open and no editor holds a token.
    void requireExchangeCurrent(const QUuid& session);

    // --- Backups and the folder grant ---
    // The backup's envelope with a newly sealed payload in which every backup value is recorded beside the local
    // ones; the local side takes part only when it is the same vault. Throws VaultSyncError (limit when a
    // whole restore may apply) or HortelError::cryptoFailed.
    // Pure, so that it runs on the background executor: each recorded value takes the writer `actor` and the
    // next value of `counter`.
    static VaultEnvelope mergedImportEnvelope(const Authentication& imported, const QByteArray& sourceData,
                                              const std::optional<VaultPayload>& currentPayload,
                                              const SymmetricKey* currentKey, const QUuid& actor,
                                              std::uint64_t& counter);
    QCoro::Task<bool> importBackupSteps(QString path, QString masterPassword, QUuid expected, QUuid request);
    bool importInProgress() const { return runningImport_ && pendingImport_ && pendingImport_->id == *runningImport_; }

    // --- Published fields ---
    State state_ = State::setup;
    VaultPayload vault_;
    QString syncStatus_ = QStringLiteral("Synchronisation noch nicht geprüft.");
    bool isAuthenticating_ = false;
    bool hasSavedBackupFolderSelection_ = false;
    VaultBiometricCapability biometricCapability_ =
        VaultBiometricCapability::unavailable(VaultBiometricError::signingUnavailable());
    std::optional<QString> biometricStatus_;
    std::optional<QString> biometricPrompt_;
    std::optional<QString> errorMessage_;
    QString backupStatus_ = QStringLiteral("Noch keine iCloud-Sicherung erstellt.");
    std::optional<VaultAccessFailure> accessStatus_;
    QUuid sessionID_ = QUuid::createUuid();
    std::optional<QString> lockMessage_;
    std::optional<BackupImportRequest> pendingImport_;

    // --- The key and the vault file ---
    std::optional<SymmetricKey> vaultKey_;
    const qint64 iterations_ = 600000;
    QString vaultURL_;

    // --- The backup folder and its bookmark ---
    QString backupDirectory_;
    QString knownBackupDirectory_;
    VaultFileAccess files_;
    VaultBookmarkAccess bookmarkAccess_;
    VaultProductConfiguration product_;
    std::shared_ptr<VaultBookmarkPreferences> preferences_;
    std::optional<QString> bookmarkScopeURL_;
    std::exception_ptr cloudAccessError_;
    bool backupBookmarkPrepared_ = false;
    std::optional<QByteArray> authenticatedData_;
    // Always VaultEnvelopeValidation::decode(*authenticatedData_), or empty where there are no bytes or they do not
    // decode: kept so that a commit takes the key material over without parsing the whole file again. Set and
    // cleared together with the bytes.
    std::optional<VaultEnvelope> authenticatedEnvelope_;

    // --- Session clock and desktop services ---
    std::shared_ptr<VaultClock> clock_;
    double lastActivity_ = 0;
    std::optional<BackgroundSession> backgroundSession_;
    bool appIsBackground_ = false;
    std::unique_ptr<VaultSessionMonitoring> sessionMonitoring_;
    QList<QObject*> vaultViews_;
    std::shared_ptr<VaultClipboard> clipboard_;
    std::optional<int> copiedChangeCount_;
    // The value of our last copy, so that a clear never removes what someone else put there.
    std::optional<QString> copiedText_;
    // Counts our own copies: the clipboard's change count does not move for our writes, so it cannot tell
    // two of them apart.
    std::uint64_t copyNumber_ = 0;

    // --- Revision and synchronisation side ---
    std::shared_ptr<VaultSyncTransporting> syncTransport_;
    std::shared_ptr<VaultSyncTransporting> fileProviderTransport_;
    bool usesCloudKit_ = false;
    std::optional<VaultCloudKitConfiguration> cloudKitConfiguration_;
    bool isActivatingCloudKit_ = false;
    bool localCreationRequested_ = false;
    bool automaticSync_ = false;
    SyncCancellationPtr syncCancellation_;
    std::optional<VaultScheduledCall> syncTask_;
    std::optional<QUuid> scheduledSyncID_;
    std::optional<QUuid> syncOperationID_;
    std::optional<QUuid> startupOperationID_;
    std::uint64_t syncGeneration_ = 0;
    const QUuid syncActor_ = QUuid::createUuid();
    std::uint64_t syncCounter_ = 0;
    double lastSyncAttempt_ = -std::numeric_limits<double>::infinity();
    QSet<QUuid> editTokens_;
    std::shared_ptr<VaultPrintJob> printJob_;
    std::function<std::shared_ptr<VaultPrintJob>(const VaultPayload&, const VaultProductConfiguration::Branding&,
                                                 std::function<bool()>, std::function<void(const QString&)>)>
        makePrintJob_;
    bool localCommitInProgress_ = false;
    SessionChecks sessionChecks_;

    // --- Backup import ---
    // The request whose import is between its read of the vault file and its write. It runs only while that
    // request is pending; a change meanwhile would fail it as a vault changed outside the session.
    std::optional<QUuid> runningImport_;

    // --- Authentication ---
    std::optional<QString> pendingAuthPassword_;
    std::optional<VaultScheduledCall> authenticationTask_;
    QUuid authenticationRequest_ = QUuid::createUuid();
    // Empty: the real derivation.
    KeyDerivation deriveKey_;

    // --- Touch ID ---
    std::shared_ptr<VaultBiometricUnlock> biometricUnlock_;
    std::optional<QUuid> masterAuthenticatedSessionID_;
    bool localBiometricStartupReady_ = false;
    VaultAutomaticBiometricGate automaticBiometricGate_;
    std::optional<VaultScheduledCall> automaticBiometricTask_;
    std::optional<QUuid> automaticBiometricRequest_;
    bool automaticBiometricAuthentication_ = false;
    // The authentication request that asks for a finger: a Touch ID unlock or set-up.
    std::optional<QUuid> biometricVerificationRequest_;
    bool hasMasterPasswordDraft_ = false;
    std::function<bool()> modalWindowShown_;

    // --- Injected services ---
    std::shared_ptr<VaultScheduler> scheduler_;
    std::shared_ptr<VaultBackgroundExecutor> backgroundExecutor_;
    std::shared_ptr<VaultFilePanels> filePanels_;
    std::function<std::unique_ptr<VaultSessionMonitoring>(VaultStore&)> makeSessionMonitor_;
};

} // namespace hortel
