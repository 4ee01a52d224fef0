#pragma once

#include "DesktopStoreFactories.h"
#include "shell/DiduvOvavMemoryStorage.h"
#include "store/VaultStore.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <vector>

namespace hortel {

// How a demo session is built; the defaults are those of the running program.
struct DiduvOvavSessionOptions {
    // Only a name: nothing is created there.
    QString temporaryBase = QStringLiteral("/diduv-ovav-memory");
    // Default: the system clipboard.
    std::shared_ptr<VaultClipboard> clipboard;
    bool monitorsSession = true;
    // Default: the boot-time clock of the auto-lock time-outs.
    std::shared_ptr<VaultClock> clock;
    // Defaults: the store's own (the GUI event loop and a pool of its own).
    std::shared_ptr<VaultScheduler> scheduler;
    std::shared_ptr<VaultBackgroundExecutor> backgroundExecutor;
    // Default: the desktop's clipboard and session monitor, on the machine's buses.
    VaultStoreFactories factories = desktopStoreFactories();
};

// The demonstration: the program's only store over a vault kept in memory under a per-launch root, with a
// transport that reaches nothing, and automatic synchronisation, the cloud database and fingerprint unlock off.
// It seeds sample data under the built-in demo password, unlocks again when the user resumes, and wipes
// everything when the program ends. Lives on the GUI thread.
class DiduvOvavSession final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isResuming READ isResuming NOTIFY isResumingChanged)

public:
    // The demo notice shown wherever data is entered.
    static QString banner();

    // Throws VaultProductConfigurationError: identityMismatch for any configuration that is not a demo, else
    // what its validation finds.
    using Options = DiduvOvavSessionOptions;

    explicit DiduvOvavSession(VaultProductConfiguration product, Options options = {}, QObject* parent = nullptr);
    ~DiduvOvavSession() override;

    // Creates the sample vault: one folder and three entries. Runs once per session; later calls, also while
    // the first still runs, return at once. Ends early, doing nothing more, when the session goes away meanwhile.
    QCoro::Task<> seed();
    // Unlocks the locked vault again with the demo password; nothing in set-up, while unlocked or resuming.
    // Ends early, doing nothing more, when the session goes away meanwhile.
    QCoro::Task<> resume();
    // Nothing once the session is going away.
    void startMonitoring();
    // At the end of the program: stops monitoring, locks and wipes the memory storage.
    void finish();

    const VaultProductConfiguration& product() const { return product_; }
    VaultStore& store() const { return *store_; }
    const QString& root() const { return root_; }
    bool isResuming() const { return isResuming_; }
    // Files held in memory: 0, 1 or 2.
    int memoryCipherSlots() const { return memory_->slotCount(); }

signals:
    // Before anything the session or its store publishes changes.
    void willChange();
    void isResumingChanged();

private:
    class AuthenticationChange;

    // Returns true once no creation or unlock is running in the store, or false as soon as the session is going
    // away: the caller then touches nothing more.
    QCoro::Task<bool> authenticationEnded();
    void resumeWaiting();
    void setIsResuming(bool value);

    VaultProductConfiguration product_;
    QString root_;
    std::shared_ptr<DiduvOvavMemoryStorage> memory_;
    std::unique_ptr<VaultStore> store_;
    const QString artificialMaster_;
    bool seeded_ = false;
    bool monitorsSession_;
    bool isResuming_ = false;
    // Tasks suspended until the store's authentication changes; the destructor resumes those still waiting.
    std::vector<std::coroutine_handle<>> waiting_;
    bool ending_ = false;
};

} // namespace hortel
