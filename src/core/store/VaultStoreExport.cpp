#include "store/VaultStore.h"

#include "files/SameFile.h"
#include "foundation/IsoDate.h"
#include "foundation/MessageError.h"
#include "model/VaultEnvelope.h"
#include "model/VaultEnvelopeValidation.h"
#include "scheduling/OwnedTask.h"
#include "store/VaultStoreInternals.h"

#include <QFileInfo>

namespace hortel {

namespace {

// Written over the vault file, the backup would replace it without the lock and without a rescue copy, and
// every later save of the session would find a file it did not write.
class ExportTargetIsVaultFile final : public MessageError {
public:
    QString message() const override {
        return QStringLiteral(
            "Das gewählte Ziel ist die Hortel-Datei dieser Sitzung selbst; bitte einen anderen Speicherort wählen.");
    }
};

// In the vault's private folder the backup would replace the save lock file (a second running copy would then lock
// another file) or a rescue copy, or take a name the store keeps for its own files.
class ExportTargetInPrivateFolder final : public MessageError {
public:
    QString message() const override {
        return QStringLiteral("Das gewählte Ziel liegt im privaten Ordner dieses Hortels; bitte einen anderen "
                              "Speicherort wählen.");
    }
};

// In the sync folder the backup is a file that is no sync file: every exchange stops on it, here and on every machine
// the file-sync tool carries it to.
class ExportTargetInSyncFolder final : public MessageError {
public:
    QString message() const override {
        return QStringLiteral("Das gewählte Ziel liegt im Synchronisationsordner; bitte einen anderen Speicherort "
                              "wählen.");
    }
};

bool leadsToVaultFile(const QString& target, const QString& vaultFile) {
    return VaultStore::normalizedPath(target) == VaultStore::normalizedPath(vaultFile) ||
           localfile::sameFile(target, vaultFile);
}

bool isWithin(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Whether the write would land in the folder or below it: by the path as written, or once links are followed, for
// the folder the write renames into and for the target itself. Another path to the folder (a link, another mount)
// is the folder.
bool leadsIntoFolder(const QString& target, const QString& folder) {
    if (isWithin(VaultStore::normalizedPath(target), VaultStore::normalizedPath(folder)))
        return true;
    const QString targetFolder = QFileInfo(target).absolutePath();
    if (localfile::sameFile(targetFolder, folder))
        return true;
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realFolder.isEmpty())
        return false;
    for (const QString& real : {QFileInfo(targetFolder).canonicalFilePath(), QFileInfo(target).canonicalFilePath()}) {
        if (!real.isEmpty() && isWithin(real, realFolder))
            return true;
    }
    return false;
}

} // namespace

void VaultStore::exportBackup() {
    if (product_.isDemo()) {
        setErrorMessage(storeinternal::demoFileAccessRefusal());
        return;
    }
    if (!requireUnlocked() || !filePanels_)
        return;
    const QUuid session = sessionID_;
    startOwnedTask(*scheduler_, this, [session](QPointer<VaultStore> store) -> QCoro::Task<> {
        if (store->sessionID_ != session)
            co_return;
        const std::shared_ptr<VaultFilePanels> panels = store->filePanels_;
        QCoro::Task<std::optional<QString>> panel = panels->saveFile(store->product_.legacyNames().exportFile);
        const std::optional<QString> path = co_await std::move(panel);
        if (!store || !path)
            co_return;
        // The panel stayed open for as long as the user liked: the session may have ended meanwhile.
        if (!store->requireUnlocked() || store->sessionID_ != session || !store->authenticatedData_)
            co_return;
        try {
            if (leadsToVaultFile(*path, store->vaultURL_))
                throw ExportTargetIsVaultFile();
            if (leadsIntoFolder(*path, storeinternal::parentDirectory(store->vaultURL_)))
                throw ExportTargetInPrivateFolder();
            if (leadsIntoFolder(*path, store->knownBackupDirectory_ + QLatin1Char('/') +
                                           store->product_.legacyNames().syncDirectory))
                throw ExportTargetInSyncFolder();
            // The very bytes of the vault file, so the backup opens with its password and belongs to its vault.
            VaultEnvelope envelope = VaultEnvelopeValidation::decode(*store->authenticatedData_);
            envelope.setExportedAt(isodate::wholeSeconds(store->clock_->now()));
            store->writeEncrypted(prettyEncoded(envelope), *path);
        } catch (...) {
            store->setErrorMessage(QStringLiteral("Sicherung konnte nicht exportiert werden: ") +
                                   errorText(std::current_exception()));
        }
    });
}

void VaultStore::backupEncryptedVaultNow() {
    if (!requireUnlocked())
        return;
    // Not the scheduled synchronisation task: neither its setting nor its spacing applies.
    startOwnedTask(*scheduler_, this, [](QPointer<VaultStore> store) -> QCoro::Task<> {
        if (!store)
            co_return;
        QCoro::Task<> run = store->synchronizeNow();
        co_await std::move(run);
    });
}

} // namespace hortel
