#pragma once

#include <QByteArray>

#include <mutex>
#include <optional>

namespace hortel {

// Fences every account probe and database operation to the account it started for. Each captures the
// generation at its start and checks it at its end; anything that invalidates the account moves the
// generation on. Thread-safe; nothing is called out while the lock is held.
class CloudKitAccountEpoch {
public:
    qint64 probeEpoch() const;
    // accountChanged once the generation moved past epoch.
    void checkProbe(qint64 epoch) const;
    // Records a freshly derived binding. A stale epoch fails with accountChanged and changes nothing; a binding
    // other than the stored one pauses the epoch, moves the generation on and fails with accountChanged.
    void bind(const QByteArray& binding, qint64 epoch);
    // The generation under which an operation for binding may start; accountChanged unless bound to exactly
    // this binding and not paused.
    qint64 authorizedEpoch(const QByteArray& binding) const;
    // Whether an operation started under epoch may deliver: accountChanged for a stale epoch, else
    // accountUnavailable while paused.
    void check(qint64 epoch) const;
    // The account is temporarily unusable.
    void pause();
    // The account behind the client changed.
    void changed();

private:
    mutable std::mutex mutex_;
    qint64 generation_ = 0;
    bool paused_ = false;
    std::optional<QByteArray> binding_;
};

} // namespace hortel
