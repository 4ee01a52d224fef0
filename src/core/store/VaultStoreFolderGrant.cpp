#include "store/VaultStore.h"

#include "scheduling/OwnedTask.h"
#include "store/VaultStoreInternals.h"

namespace hortel {

void VaultStore::grantBackupFolderAccess() {
    if (product_.isDemo()) {
        setErrorMessage(storeinternal::demoFileAccessRefusal());
        return;
    }
    cancelAuthentication();
    checkSessionTimeout();
    if (!filePanels_)
        return;
    const QUuid session = sessionID_;
    startOwnedTask(*scheduler_, this, [session](QPointer<VaultStore> store) -> QCoro::Task<> {
        const std::shared_ptr<VaultFilePanels> panels = store->filePanels_;
        VaultFolderPanelRequest request{QStringLiteral("Sicherungsordner freigeben"),
                                        QStringLiteral("Ordner freigeben"), store->knownBackupDirectory_};
        QCoro::Task<std::optional<QString>> panel = panels->chooseFolder(std::move(request));
        std::optional<QString> folder = co_await std::move(panel);
        if (!store || !folder)
            co_return;
        QCoro::Task<bool> granting = store->grantBackupFolderAccess(std::move(folder), session);
        co_await std::move(granting);
    });
}

QCoro::Task<bool> VaultStore::grantBackupFolderAccess(std::optional<QString> selectedURL,
                                                      std::optional<QUuid> expectedSessionID) {
    if (product_.isDemo()) {
        setErrorMessage(storeinternal::demoFileAccessRefusal());
        co_return false;
    }
    cancelAuthentication();
    if (!selectedURL)
        co_return false;
    checkSessionTimeout();
    const QUuid expected = expectedSessionID.value_or(sessionID_);
    if (sessionID_ != expected)
        co_return false;

    // A discovery, activation or synchronisation run in flight stops at its next check.
    const SyncCancellationPtr cancellation = replaceSyncCancellation();

    const SyncAccessRequest request(knownBackupDirectory_, selectedURL, std::nullopt, cancellation,
                                    product_.legacyNames());
    // Only the folder transport grants, also when the cloud backend is the active one.
    const std::shared_ptr<VaultSyncTransporting> transport = fileProviderTransport_;
    const QPointer<VaultStore> self(this);
    std::optional<QByteArray> bookmark;
    std::exception_ptr failure;
    try {
        QCoro::Task<QByteArray> granting = transport->grant(request);
        bookmark = co_await std::move(granting);
        if (self)
            cancellation->check();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        // A grant that a lock or a newer grant cancelled ends quietly.
        if (sessionID_ == expected && !cancellation->isSessionCancelled()) {
            const QString text = errorText(failure);
            setErrorMessage(text);
            setBackupStatus(text);
        }
        co_return false;
    }
    checkSessionTimeout();
    if (sessionID_ != expected)
        co_return false;

    preferences_->setBookmark(bookmark);
    setHasSavedBackupFolderSelection(true);
    backupDirectory_ = *selectedURL;
    bookmarkScopeURL_ = *selectedURL;
    cloudAccessError_ = nullptr;
    if (state_ == State::setup) {
        // A new session: the views rebuild and every operation of the old one is dropped.
        setState(State::locked);
        setSessionID(QUuid::createUuid());
        // The folder may hold a vault now: look again, so the user is never left with neither unlock nor create.
        startOwnedTask(*scheduler_, this, [](QPointer<VaultStore> store) -> QCoro::Task<> {
            QCoro::Task<> discovery = store->discoverStartup();
            co_await std::move(discovery);
        });
    }
    setErrorMessage(std::nullopt);
    setAccessStatus(std::nullopt);
    setBackupStatus(QStringLiteral("Ordnerauswahl gespeichert. Inhalte und Passwort noch nicht geprüft; Hortel und "
                                   "Sicherungen bleiben unverändert."));
    co_return true;
}

} // namespace hortel
