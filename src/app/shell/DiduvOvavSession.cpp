/*
 * Builds the demo store over a memory storage under a fresh per-launch root. It creates the sample
 * vault with the built-in password and unlocks it again on request. seed and resume each start a
 * store operation, then suspend in authenticationEnded. Each change in the store's authentication,
 * delivered through the event loop, resumes all waiting tasks, which check again and then go on or
 * return. The destructor sets ending_ and resumes any task still waiting, so none stays suspended.
 */
#include "shell/DiduvOvavSession.h"

#include "config/VaultProductConfigurationError.h"
#include "foundation/UuidText.h"
#include "shell/DemoCipherTransport.h"

#include <QPointer>

#include <utility>

namespace hortel {

namespace {

// The built-in master password of the demo vault: a build setting, read here only.
QString demoPassword() {
    return QStringLiteral(HORTEL_DEMO_PASSWORD);
}

const VaultProductConfiguration& demoOnly(const VaultProductConfiguration& product) {
    // Before validation: a configuration of another mode always gets this answer.
    if (!product.isDemo())
        throw VaultProductConfigurationError::identityMismatch();
    product.validate();
    product.validateCompiledIdentity();
    return product;
}

QList<VaultEntry> sampleEntries(const std::optional<QUuid>& folderID) {
    const QString notes = QStringLiteral("Nur Beispieldaten");
    VaultEntry login;
    login.kind = EntryKind::login;
    login.title = QStringLiteral("Beispiel-Login");
    login.username = QStringLiteral("demo");
    login.password = QStringLiteral("MOCK-loginval");
    login.url = QStringLiteral("https://example.com");
    login.notes = notes;

    VaultEntry secret;
    secret.kind = EntryKind::secret;
    secret.title = QStringLiteral("Beispiel-Schlüssel");
    secret.username = QStringLiteral("demo-api");
    secret.password = QStringLiteral("MOCK-mainkey");
    secret.notes = notes;
    secret.secondSecret = QStringLiteral("MOCK-otherpart");

    VaultEntry bank;
    bank.kind = EntryKind::bankAccount;
    bank.title = QStringLiteral("Beispiel-Bankkonto");
    bank.username = QStringLiteral("demo-bank");
    bank.password = QStringLiteral("MOCK-num");
    bank.url = QStringLiteral("https://example.com/bank");
    bank.notes = QStringLiteral("Keine echte Bankverbindung");
    bank.accountHolder = QStringLiteral("Fiktiver Inhaber");
    bank.bankName = QStringLiteral("Beispielbank");
    bank.iban = QStringLiteral("DE00000000000000000000");
    bank.bic = QStringLiteral("FAKEDE00");

    QList<VaultEntry> entries{login, secret, bank};
    // Every entry gets the same folder, or none when folderID is empty.
    for (VaultEntry& entry : entries)
        entry.folderID = folderID;
    return entries;
}

} // namespace

QString DiduvOvavSession::banner() {
    return QStringLiteral("Demo \u2013 nur Beispieldaten. Keine echten Passwörter eingeben. Änderungen werden beim "
                          "Beenden verworfen.");
}

// memory_ uses product_ and root_, which the class declares before it. Its vault file is
// storageURL(root_), the same path given to the store below, so the store's vault file is the one
// path the storage accepts as current.
DiduvOvavSession::DiduvOvavSession(VaultProductConfiguration product, Options options, QObject* parent)
    : QObject(parent), product_(demoOnly(product)),
      root_(options.temporaryBase + QStringLiteral("/isolated-diduv-ovav-") + uuidText(QUuid::createUuid())),
      memory_(DiduvOvavMemoryStorage::make(root_, product_.storageURL(root_), product_.legacyNames().rescuePrefix)),
      artificialMaster_(demoPassword()), monitorsSession_(options.monitorsSession) {
    VaultStore::Dependencies dependencies;
    dependencies.product = product_;
    dependencies.storageURL = product_.storageURL(root_);
    dependencies.backupDirectory = product_.backupURL(root_);
    dependencies.clock = std::move(options.clock);
    dependencies.clipboard = std::move(options.clipboard);
    // The file access keeps memory_ alive for as long as the store holds it.
    dependencies.files = memory_->access();
    dependencies.preferences = std::make_shared<NoVaultBookmarkPreferences>();
    dependencies.syncTransport = std::make_shared<DemoCipherTransport>();
    dependencies.automaticSync = false;
    dependencies.useCloudKit = false;
    dependencies.scheduler = std::move(options.scheduler);
    dependencies.backgroundExecutor = std::move(options.backgroundExecutor);
    dependencies.factories = std::move(options.factories);
    store_ = std::make_unique<VaultStore>(std::move(dependencies));
    connect(store_.get(), &VaultStore::willChange, this, &DiduvOvavSession::willChange);
    // From the event loop, never from inside the store's own operation.
    connect(store_.get(), &VaultStore::isAuthenticatingChanged, this, &DiduvOvavSession::resumeWaiting,
            Qt::QueuedConnection);
}

DiduvOvavSession::~DiduvOvavSession() {
    // A task still waiting for the store (the window closed during seeding or resuming) would otherwise stay
    // suspended for good; resumed here, it finds the session ending and returns.
    ending_ = true;
    resumeWaiting();
}

// Suspends the awaiting task until the session resumes it.
class DiduvOvavSession::AuthenticationChange {
public:
    explicit AuthenticationChange(DiduvOvavSession& session) : session_(session) {}
    // Never ready: the awaiting task always suspends until resumeWaiting runs.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { session_.waiting_.push_back(waiter); }
    void await_resume() const noexcept {}

private:
    DiduvOvavSession& session_;
};

QCoro::Task<bool> DiduvOvavSession::authenticationEnded() {
    // A loop, because a resume only means the authentication changed; the state is checked again
    // before going on.
    while (!ending_ && store_->isAuthenticating())
        co_await AuthenticationChange(*this);
    co_return !ending_;
}

void DiduvOvavSession::resumeWaiting() {
    // std::exchange empties waiting_ before any task runs. A task that suspends again is stored in
    // the new list, not the one being walked.
    for (const std::coroutine_handle<> waiter : std::exchange(waiting_, {}))
        waiter.resume();
}

QCoro::Task<> DiduvOvavSession::seed() {
    if (seeded_)
        co_return;
    // Set before the first suspension, so a second call during that wait returns at once.
    seeded_ = true;
    const QPointer<DiduvOvavSession> self(this);

    co_await store_->discoverStartup();
    // The session may have been destroyed while discoverStartup ran; self is then null.
    if (!self)
        co_return;
    store_->create(artificialMaster_);
    const bool goesOn = co_await authenticationEnded();
    // A creation that does not end unlocked, or a session going away, leaves the vault without
    // samples.
    if (!goesOn || store_->state() != VaultStore::State::unlocked)
        co_return;

    store_->createFolder(QStringLiteral("Beispiele"));
    const QList<Folder>& folders = store_->vault().folders;
    // With no folder in the vault, the entries stay outside any folder.
    const std::optional<QUuid> folderID = folders.isEmpty() ? std::nullopt : std::optional(folders.first().id);
    for (const VaultEntry& entry : sampleEntries(folderID))
        store_->upsert(entry);
    store_->setSyncStatus(QStringLiteral("Demo mit Beispieldaten."));
    store_->setBackupStatus(QStringLiteral("Änderungen werden beim Beenden verworfen."));
}

QCoro::Task<> DiduvOvavSession::resume() {
    if (isResuming_ || store_->state() != VaultStore::State::locked)
        co_return;
    setIsResuming(true);
    store_->unlock(artificialMaster_);
    const bool goesOn = co_await authenticationEnded();
    // When the session is going away, isResuming stays true and nothing else is touched.
    if (!goesOn)
        co_return;
    if (store_->state() == VaultStore::State::unlocked)
        startMonitoring();
    // Also reached after an unlock that left the store locked, so the button works again.
    setIsResuming(false);
}

void DiduvOvavSession::startMonitoring() {
    // Skipped when the options turn monitoring off, and once the session is ending.
    if (monitorsSession_ && !ending_)
        store_->startSessionMonitoring();
}

void DiduvOvavSession::finish() {
    store_->stopSessionMonitoring();
    store_->lock();
    // The memory files are wiped after the lock, leaving slotCount at 0.
    memory_->clear();
}

void DiduvOvavSession::setIsResuming(bool value) {
    // willChange comes before the new value is stored.
    emit willChange();
    isResuming_ = value;
    emit isResumingChanged();
}

} // namespace hortel
