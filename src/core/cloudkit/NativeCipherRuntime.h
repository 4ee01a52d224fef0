#pragma once

#include "cloudkit/CloudDatabaseConnection.h"
#include "cloudkit/CloudKitAccountEpoch.h"
#include "scheduling/SerialWorkQueue.h"
#include "sync-model/VaultCloudKitConfiguration.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace hortel {

// One client's reach into the cloud database: the connection service, the one connection and the serial
// worker thread that uses it, the account epoch, and the operations in flight. Whenever the epoch is
// invalidated, every registered operation is cancelled; a cancel only marks the operation, and the worker does
// what the network needs. Lock order: the runtime's lock may be held while the epoch's is taken, never the
// reverse.
class NativeCipherRuntime {
public:
    NativeCipherRuntime(const VaultCloudKitConfiguration& configuration, CloudDatabaseTimeouts timeouts);
    NativeCipherRuntime(const NativeCipherRuntime&) = delete;
    NativeCipherRuntime& operator=(const NativeCipherRuntime&) = delete;
    // Cancels what still runs and waits for the worker.
    ~NativeCipherRuntime();

    const QString& service() const { return service_; }
    const QString& zoneName() const { return zoneName_; }
    const QString& environment() const { return environment_; }

    qint64 probeEpoch() const { return state_.probeEpoch(); }
    void checkProbe(qint64 epoch) const { state_.checkProbe(epoch); }
    qint64 authorizedEpoch(const QByteArray& binding) const { return state_.authorizedEpoch(binding); }
    void check(qint64 epoch) const { state_.check(epoch); }
    // On any failure every registered operation is cancelled, then the error is thrown.
    void bind(const QByteArray& binding, qint64 epoch);
    void pause();
    // The account behind the service changed: the platform's notice.
    void changed();

    // Registers the operation, and cancels it at once when epoch is no longer current.
    void add(const QUuid& id, std::shared_ptr<CloudDatabaseOperation> operation, qint64 epoch);
    void remove(const QUuid& id);

    // Runs work on the worker thread with the connection and resumes the caller on its own thread with work's
    // value or error; what work did comes before what the caller does next. The caller keeps the runtime alive
    // until then.
    template <typename T> QCoro::Task<T> perform(std::function<T(CloudDatabaseConnection&)> work) {
        return worker_.run([this, work = std::move(work)] { return work(connection_); });
    }

    // Worker thread only: whether the service file changed since the last call; the connection is then made
    // anew, to whatever the service names now.
    bool takeServiceChange() { return serviceChanged_.exchange(false); }
    // Worker thread only: the identity (role and server installation) the last connection reported. A
    // different one is an account change.
    void noteIdentity(const QByteArray& identity);

private:
    void cancelAll();
    void watchServiceFile();

    QString service_;
    QString zoneName_;
    QString environment_;
    CloudKitAccountEpoch state_;
    std::mutex mutex_;
    QHash<QUuid, std::shared_ptr<CloudDatabaseOperation>> operations_;
    CloudDatabaseConnection connection_;
    std::optional<QByteArray> identity_;
    std::atomic<bool> serviceChanged_{false};
    // Lives on the thread that made the runtime; an edit of the service file is an account change.
    QFileSystemWatcher serviceWatcher_;
    // Last, so that it is destroyed first: it waits for the jobs that use everything above.
    SerialWorkQueue worker_;
};

} // namespace hortel
