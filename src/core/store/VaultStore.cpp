/*
 * Builds the vault store from its dependencies and keeps its published state. The constructor
 * fills in a default clock, scheduler and background executor, lets wire choose preferences,
 * biometric unlock and the sync transports, then resolves the vault and backup locations. It then
 * sweeps interrupted saves, checks the local file's shape without any key, and starts discovery
 * when automatic sync is on. Every published field changes through publish, which emits willChange
 * before the change and the field's own signal after it. The reading helpers turn file errors into
 * VaultAccessFailure with a stage, except a missing file, which becomes an empty optional.
 */
#include "store/VaultStore.h"

#include "foundation/IsoDate.h"
#include "foundation/Json.h"
#include "foundation/MessageError.h"
#include "foundation/UuidText.h"
#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"
#include "scheduling/OwnedTask.h"
#include "scheduling/SystemVaultBackgroundExecutor.h"
#include "scheduling/SystemVaultClock.h"
#include "scheduling/SystemVaultScheduler.h"
#include "store/VaultStoreInternals.h"
#include "sync-model/UnconfiguredVaultSyncTransport.h"
#include "sync-model/VaultSyncError.h"

#include <QStandardPaths>
#include <QtGlobal>

namespace hortel {

namespace {

// The folder the product keeps its private files in when no location is passed.
QString applicationSupportFolder() {
    // The first generic data location wins; when none is reported, .local/share under the home
    // folder is used.
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    return folders.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : folders.first();
}

// The folder some file-sync tool keeps in step between the user's machines, which the backup and sync folder lies in
// when no location is passed: the one the settings name by its absolute path, else the default folder of the most
// common such tool.
QString cloudDriveFolder(const VaultBookmarkPreferences& preferences) {
    // A relative path in the settings is ignored and the home folder's Sync is used instead.
    const std::optional<QString> chosen = preferences.cloudDriveFolder();
    if (chosen && QDir::isAbsolutePath(*chosen))
        return QDir::cleanPath(*chosen);
    return QDir::homePath() + QStringLiteral("/Sync");
}

// Whether a file name is that of a rescue copy: the prefix, an upper-case UUID and ".json".
bool isRescueCopyName(const QString& name, const QString& prefix) {
    // The length test comes first. With a prefix "p-", the name must be exactly 2 + 36 + 5 = 43
    // characters before its middle is parsed as a canonical UUID.
    const QString suffix = QStringLiteral(".json");
    constexpr qsizetype uuidLength = 36;
    return name.size() == prefix.size() + uuidLength + suffix.size() && name.startsWith(prefix) &&
           name.endsWith(suffix) && parseCanonicalUuidText(QStringView(name).sliced(prefix.size(), uuidLength));
}

// A save cut short between creating its temporary file and renaming it over the vault file or a rescue copy
// leaves that file beside the vault for good: owner-only, but as large as the vault. This store writes nothing
// there yet, but another running copy may be between writing its temporary file and renaming it: only a holder
// of the save lock knows that none is, and the sweep is left for another start when it is taken.
void removeInterruptedSaves(const VaultFileAccess& files, const QString& vaultFile, const QString& rescuePrefix) {
    const QString vaultName = QFileInfo(vaultFile).fileName();
    try {
        // With LockWait::never, no lock comes back while another process holds the save lock, and
        // the sweep is skipped.
        const std::unique_ptr<VaultFileLock> lock = files.lock(vaultFile, LockWait::never);
        if (!lock)
            return;
        // Only temporaries whose target is the vault file's name or a rescue copy name are
        // removed.
        files.removeStaleTemporaries(storeinternal::parentDirectory(vaultFile), [&](const QString& target) {
            return target == vaultName || isRescueCopyName(target, rescuePrefix);
        });
    } catch (...) {
        // Leftovers cost only space; the start-up read reports whatever is wrong with the folder.
    }
}

// A missing transport is replaced by an unconfigured one, so callers never hold a null transport.
std::shared_ptr<VaultSyncTransporting> orUnconfigured(std::shared_ptr<VaultSyncTransporting> transport) {
    return transport ? std::move(transport) : std::make_shared<UnconfiguredVaultSyncTransport>();
}

} // namespace

VaultStore::VaultStore(Dependencies dependencies, QObject* parent)
    : QObject(parent), product_(std::move(dependencies.product)) {
    // A demo without an explicit storage URL would otherwise fall through to the default locations
    // below, so qFatal stops the process instead.
    if (product_.isDemo() && !dependencies.storageURL)
        qFatal("Demo requires an explicit isolated local URL");

    clock_ = dependencies.clock ? dependencies.clock : std::make_shared<SystemVaultClock>();
    files_ = dependencies.files;
    bookmarkAccess_ = dependencies.bookmarkAccess;
    clipboard_ = dependencies.clipboard;
    // An injected clipboard wins; the factory is used only when none was passed.
    if (!clipboard_ && dependencies.factories.systemClipboard)
        clipboard_ = dependencies.factories.systemClipboard();

    // Either explicit location skips the identity check, and in wire it makes automatic sync
    // default to off.
    const bool isExplicit = dependencies.storageURL || dependencies.backupDirectory;
    if (!isExplicit) {
        bool identityValid = true;
        try {
            product_.validateCompiledIdentity();
        } catch (...) {
            identityValid = false;
        }
        // The default locations are used only when the compiled identity validates and matches the
        // running bundle identifier; anything else stops the process.
        if (!identityValid || dependencies.runningBundleIdentifier != product_.bundleIdentifier())
            qFatal("Unvalidated application identity; use explicit isolated DI");
    }

    scheduler_ = dependencies.scheduler ? dependencies.scheduler : std::make_shared<SystemVaultScheduler>();
    backgroundExecutor_ = dependencies.backgroundExecutor ? dependencies.backgroundExecutor
                                                          : std::make_shared<SystemVaultBackgroundExecutor>();
    filePanels_ = dependencies.filePanels;
    if (!filePanels_ && dependencies.factories.filePanels)
        filePanels_ = dependencies.factories.filePanels(*this);
    makeSessionMonitor_ = dependencies.factories.sessionMonitor;
    makePrintJob_ = dependencies.factories.printJob;
    modalWindowShown_ = dependencies.factories.modalWindowShown;

    // wire must run before the locations are resolved, because the default backup folder reads
    // preferences_, which wire sets.
    wire(dependencies);

    // Locations: nothing is created or checked here.
    if (dependencies.storageURL) {
        vaultURL_ = *dependencies.storageURL;
        // With only a storage URL, backups go to isolated-backups inside the vault file's parent
        // directory.
        knownBackupDirectory_ = dependencies.backupDirectory
                                    ? *dependencies.backupDirectory
                                    : storeinternal::parentDirectory(vaultURL_) + QStringLiteral("/isolated-backups");
    } else if (dependencies.backupDirectory) {
        knownBackupDirectory_ = *dependencies.backupDirectory;
        // With only a backup folder, the vault goes to isolated-local/vault.json inside that
        // folder's parent directory.
        vaultURL_ =
            storeinternal::parentDirectory(knownBackupDirectory_) + QStringLiteral("/isolated-local/vault.json");
    } else {
        vaultURL_ =
            applicationSupportFolder() + QLatin1Char('/') + product_.storageNamespace() + QStringLiteral("/vault.json");
        knownBackupDirectory_ = product_.backupURL(cloudDriveFolder(*preferences_));
    }
    // knownBackupDirectory_ keeps the resolved default, and backupDirectory_ starts from it.
    backupDirectory_ = knownBackupDirectory_;

    setHasSavedBackupFolderSelection(preferences_->bookmark().has_value());
    // Biometric prompts and capability are refreshed only when wire left a biometric unlock in
    // place; demo mode clears it.
    if (biometricUnlock_) {
        showBiometricPrompts();
        refreshBiometricCapability();
    }
    // The state is set to locked before the start-up read, so the status updates from that read
    // arrive in the locked state.
    setState(State::locked);

    // Both steps catch everything they meet, so neither the sweep nor the read throws out of the
    // constructor.
    removeInterruptedSaves(files_, vaultURL_, product_.legacyNames().rescuePrefix);
    readAtStartup();

    if (automaticSync_) {
        // Discovery is posted, never run inline, so it starts after construction has finished; the
        // guard returns early if the store is already gone.
        startOwnedTask(*scheduler_, this, [](QPointer<VaultStore> store) -> QCoro::Task<> {
            if (!store)
                co_return;
            // The store is not touched after the co_await, so no second guard check is needed.
            QCoro::Task<> discovery = store->discoverStartup();
            co_await std::move(discovery);
        });
    }
}

VaultStore::~VaultStore() {
    // A printout belongs to the store's session, which ends here.
    if (const std::shared_ptr<VaultPrintJob> job = std::exchange(printJob_, nullptr))
        job->invalidate();
}

// Chooses the features and transports this store uses. Demo mode turns off automatic sync,
// biometrics and CloudKit and takes no bookmark preferences. Explicit locations make automatic
// sync default to off. Default locations make automatic sync and CloudKit default to on and build
// native helpers from the factories.
void VaultStore::wire(Dependencies& dependencies) {
    const VaultStoreFactories& factories = dependencies.factories;
    const bool isExplicit = dependencies.storageURL || dependencies.backupDirectory;

    if (product_.isDemo()) {
        automaticSync_ = false;
        biometricUnlock_.reset();
        usesCloudKit_ = false;
        cloudKitConfiguration_.reset();
        fileProviderTransport_ = orUnconfigured(dependencies.syncTransport);
        syncTransport_ = fileProviderTransport_;
        preferences_ = std::make_shared<NoVaultBookmarkPreferences>();
        // Returning here skips every factory, so a demo builds no native helpers.
        return;
    }

    cloudKitConfiguration_ = dependencies.cloudKitConfiguration;
    if (isExplicit) {
        automaticSync_ = dependencies.automaticSync.value_or(false);
        biometricUnlock_ = dependencies.biometricUnlock;
        // Without an explicit choice, CloudKit is used when a configuration or a CloudKit
        // transport was injected.
        usesCloudKit_ = dependencies.useCloudKit.value_or(dependencies.cloudKitConfiguration.has_value() ||
                                                          dependencies.cloudKitTransport != nullptr);
        preferences_ =
            dependencies.preferences ? dependencies.preferences : std::make_shared<NoVaultBookmarkPreferences>();
    } else {
        automaticSync_ = dependencies.automaticSync.value_or(true);
        biometricUnlock_ = dependencies.biometricUnlock;
        if (!biometricUnlock_ && factories.nativeBiometricUnlock)
            biometricUnlock_ =
                factories.nativeBiometricUnlock(product_.biometricService(), product_.keychainAccessGroup());
        usesCloudKit_ = dependencies.useCloudKit.value_or(true);
        preferences_ = dependencies.preferences;
        if (!preferences_ && factories.localPreferences)
            preferences_ =
                factories.localPreferences(product_.preferencesSuite().value_or(QString()), product_.bookmarkKey());
        // On every route preferences_ ends up non-null, which the constructor relies on when it
        // reads the bookmark.
        if (!preferences_)
            preferences_ = std::make_shared<NoVaultBookmarkPreferences>();
    }

    fileProviderTransport_ = dependencies.syncTransport;
    if (!fileProviderTransport_ && factories.folderTransport)
        fileProviderTransport_ = factories.folderTransport(files_, bookmarkAccess_);
    // The folder transport always exists after this line and serves as the sync transport whenever
    // CloudKit is off.
    fileProviderTransport_ = orUnconfigured(fileProviderTransport_);

    // The transport is chosen in this order: CloudKit off uses the folder transport; then an
    // injected CloudKit transport; then a factory-made one when a configuration exists; otherwise
    // an unconfigured one.
    if (!usesCloudKit_) {
        syncTransport_ = fileProviderTransport_;
    } else if (dependencies.cloudKitTransport) {
        syncTransport_ = dependencies.cloudKitTransport;
    } else if (cloudKitConfiguration_ && factories.cloudKitTransport) {
        syncTransport_ = orUnconfigured(factories.cloudKitTransport());
    } else {
        syncTransport_ = std::make_shared<UnconfiguredVaultSyncTransport>();
    }
}

// A missing file only sets a status. A present file is decoded without a key, and success marks
// local biometric start-up ready. Any failure becomes the access status and backup text instead of
// an exception.
void VaultStore::readAtStartup() {
    try {
        const std::optional<QByteArray> bytes = readIfPresent(vaultURL_, QStringLiteral("Start: lokalen Hortel lesen"));
        if (!bytes) {
            setBackupStatus(QStringLiteral(
                "iCloud-Zugriff wird im Hintergrund geprüft. Ein vorhandener Hortel wird nicht ersetzt."));
            return;
        }
        // Only the shape is checked: no password, no key, nothing kept.
        atStage(QStringLiteral("Start: lokalen Hortel prüfen"), vaultURL_,
                [&] { (void)VaultEnvelopeValidation::decode(*bytes); });
        // Set only after the shape check passed, so a file that fails decoding never enables
        // biometric start-up.
        localBiometricStartupReady_ = true;
        setBackupStatus(QStringLiteral("Lokaler Hortel bereit. iCloud-Sicherung noch nicht geprüft."));
    } catch (const VaultAccessFailure& failure) {
        setAccessStatus(failure);
        setBackupStatus(failure.errorDescription());
    } catch (...) {
        // Errors that are not already wrapped get the general check stage.
        const VaultAccessFailure failure(QStringLiteral("Start: Hortel prüfen"), vaultURL_, std::current_exception());
        setAccessStatus(failure);
        setBackupStatus(failure.errorDescription());
    }
}

// --- Publishing ---

template <typename T> void VaultStore::publish(T& field, T value, void (VaultStore::*changed)()) {
    // Signals fire even when the value is unchanged. willChange always comes before the
    // assignment, and the specific signal after it.
    emit willChange();
    field = std::move(value);
    emit(this->*changed)();
}

void VaultStore::setState(State state) {
    publish(state_, state, &VaultStore::stateChanged);
}

void VaultStore::setVault(VaultPayload vault) {
    publish(vault_, std::move(vault), &VaultStore::vaultChanged);
}

void VaultStore::setSyncStatus(const QString& text) {
    publish(syncStatus_, text, &VaultStore::syncStatusChanged);
}

void VaultStore::setIsAuthenticating(bool value) {
    publish(isAuthenticating_, value, &VaultStore::isAuthenticatingChanged);
}

void VaultStore::setHasSavedBackupFolderSelection(bool value) {
    publish(hasSavedBackupFolderSelection_, value, &VaultStore::hasSavedBackupFolderSelectionChanged);
}

void VaultStore::setBiometricCapability(VaultBiometricCapability capability) {
    publish(biometricCapability_, std::move(capability), &VaultStore::biometricCapabilityChanged);
}

void VaultStore::setBiometricStatus(const std::optional<QString>& text) {
    publish(biometricStatus_, text, &VaultStore::biometricStatusChanged);
}

void VaultStore::setBiometricPrompt(const std::optional<QString>& text) {
    publish(biometricPrompt_, text, &VaultStore::biometricPromptChanged);
}

void VaultStore::setErrorMessage(const std::optional<QString>& text) {
    publish(errorMessage_, text, &VaultStore::errorMessageChanged);
}

void VaultStore::setBackupStatus(const QString& text) {
    publish(backupStatus_, text, &VaultStore::backupStatusChanged);
}

void VaultStore::setAccessStatus(const std::optional<VaultAccessFailure>& failure) {
    publish(accessStatus_, failure, &VaultStore::accessStatusChanged);
}

void VaultStore::setSessionID(const QUuid& id) {
    publish(sessionID_, id, &VaultStore::sessionIDChanged);
}

void VaultStore::setLockMessage(const std::optional<QString>& text) {
    publish(lockMessage_, text, &VaultStore::lockMessageChanged);
}

void VaultStore::setPendingImport(const std::optional<BackupImportRequest>& request) {
    publish(pendingImport_, request, &VaultStore::pendingImportChanged);
}

void VaultStore::setCloudKitActivation(bool active) {
    publish(isActivatingCloudKit_, active, &VaultStore::isActivatingCloudKitChanged);
}

// Only sets the flag; no file is created here.
void VaultStore::authorizeLocalCreation() {
    localCreationRequested_ = true;
}

// --- Shared texts and reading ---

QString VaultStore::errorText(const std::exception_ptr& error) {
    // Rethrowing the stored exception picks the text by its type: a MessageError keeps its own
    // message, decode and date errors become VaultSyncError::invalid, and anything else gets a
    // fixed general text.
    try {
        std::rethrow_exception(error);
    } catch (const MessageError& known) {
        return known.message();
    } catch (const json::DecodeError&) {
        // Only synchronisation records reach the user undecoded; a vault or backup file reports invalidBackup.
        return VaultSyncError::invalid().message();
    } catch (const isodate::UnwritableDate&) {
        // A synchronisation record whose value has no date text that reads back is damaged.
        return VaultSyncError::invalid().message();
    } catch (...) {
        // The library's own texts are not for the user.
        return QStringLiteral("Dateizugriff oder Verarbeitung fehlgeschlagen.");
    }
}

// Reads the vault file; nullopt means it does not exist.
std::optional<QByteArray> VaultStore::localCiphertext(const QString& stage) {
    return readIfPresent(vaultURL_, stage);
}

std::optional<QByteArray> VaultStore::readIfPresent(const QString& path, const QString& stage,
                                                    bool alreadyCoordinated) {
    try {
        // A VaultAccessFailure from inside passes unchanged, a missing file yields nullopt, and
        // any other error is wrapped with this stage and path.
        return reading(path,
                       [&] { return alreadyCoordinated ? files_.readAlreadyCoordinated(path) : files_.read(path); });
    } catch (const VaultAccessFailure&) {
        throw;
    } catch (const std::exception& error) {
        if (VaultFileAccess::isMissing(error))
            return std::nullopt;
        throw VaultAccessFailure(stage, path, std::current_exception());
    } catch (...) {
        throw VaultAccessFailure(stage, path, std::current_exception());
    }
}

// Must be called inside a catch handler, since it rethrows the current exception. An
// invalidPassword error passes unwrapped; other HortelErrors and all other exceptions are wrapped
// with the stage and target.
void VaultStore::rethrowAtStage(const QString& stage, const QString& target) {
    try {
        throw;
    } catch (const VaultAccessFailure&) {
        // The innermost stage names the step that failed.
        throw;
    } catch (const HortelError& error) {
        if (error.code() == HortelError::Code::invalidPassword)
            throw;
        throw VaultAccessFailure(stage, target, std::current_exception());
    } catch (...) {
        throw VaultAccessFailure(stage, target, std::current_exception());
    }
}

} // namespace hortel
