/*
 * Implements the runtime's start-up, its watch on the service file, and the epoch changes that
 * cancel work in flight. pause and changed update the account epoch first and then cancel every
 * registered operation under the runtime's lock; bind cancels only when the epoch throws. add
 * registers an operation before it checks the epoch, so a stale operation is cancelled either by
 * that check or by a later cancelAll.
 */
#include "cloudkit/NativeCipherRuntime.h"

#include "cloudkit/CloudConnectionService.h"

#include <QFileInfo>

namespace hortel {

NativeCipherRuntime::NativeCipherRuntime(const VaultCloudKitConfiguration& configuration,
                                         CloudDatabaseTimeouts timeouts)
    : service_(configuration.containerIdentifier), zoneName_(configuration.zoneName),
      environment_(VaultCloudKitConfiguration::rawValue(configuration.environment)), connection_(timeouts) {
    watchServiceFile();
    // The watcher itself is the context object, so the handler runs on the thread that made the
    // runtime. It sets the flag before cancelling, so the worker's next job reconnects.
    QObject::connect(&serviceWatcher_, &QFileSystemWatcher::fileChanged, &serviceWatcher_, [this] {
        serviceChanged_.store(true);
        changed();
        // An editor that replaces the file ends the watch on the old one.
        watchServiceFile();
    });
}

void NativeCipherRuntime::watchServiceFile() {
    const QString path = CloudConnectionService::userServiceFile();
    if (QFileInfo::exists(path) && !serviceWatcher_.files().contains(path))
        serviceWatcher_.addPath(path);
}

NativeCipherRuntime::~NativeCipherRuntime() {
    cancelAll();
}

void NativeCipherRuntime::bind(const QByteArray& binding, qint64 epoch) {
    try {
        state_.bind(binding, epoch);
    } catch (...) {
        cancelAll();
        throw;
    }
}

void NativeCipherRuntime::pause() {
    state_.pause();
    cancelAll();
}

void NativeCipherRuntime::changed() {
    state_.changed();
    cancelAll();
}

void NativeCipherRuntime::cancelAll() {
    std::lock_guard lock(mutex_);
    for (const auto& operation : std::as_const(operations_))
        operation->cancel();
}

void NativeCipherRuntime::add(const QUuid& id, std::shared_ptr<CloudDatabaseOperation> operation, qint64 epoch) {
    std::lock_guard lock(mutex_);
    operations_.insert(id, operation);
    try {
        state_.check(epoch);
    } catch (...) {
        operation->cancel();
    }
}

void NativeCipherRuntime::remove(const QUuid& id) {
    std::lock_guard lock(mutex_);
    operations_.remove(id);
}

void NativeCipherRuntime::noteIdentity(const QByteArray& identity) {
    // With no identity yet, the first connection's identity is only recorded; only a later,
    // different one counts as an account change.
    const bool moved = identity_ && *identity_ != identity;
    identity_ = identity;
    if (moved)
        changed();
}

} // namespace hortel
