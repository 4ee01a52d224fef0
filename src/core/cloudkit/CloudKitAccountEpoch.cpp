/*
 * Implements the generation fence. Every method takes the one mutex, compares or moves
 * generation_, and throws accountChanged or accountUnavailable on a mismatch. A probe takes
 * probeEpoch and then records its result with bind. Operations take authorizedEpoch and end with
 * check. pause and changed invalidate everything captured before them.
 */
#include "cloudkit/CloudKitAccountEpoch.h"

#include "cloudkit/CloudKitCipherError.h"

namespace hortel {

qint64 CloudKitAccountEpoch::probeEpoch() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void CloudKitAccountEpoch::checkProbe(qint64 epoch) const {
    std::lock_guard lock(mutex_);
    if (generation_ != epoch)
        throw CloudKitCipherError::accountChanged();
}

void CloudKitAccountEpoch::bind(const QByteArray& binding, qint64 epoch) {
    std::lock_guard lock(mutex_);
    if (generation_ != epoch)
        throw CloudKitCipherError::accountChanged();
    // A binding other than the one on record means the account behind the client switched.
    // Everything captured so far is fenced off, and the epoch stays paused until a new probe binds
    // again.
    if (binding_ && *binding_ != binding) {
        generation_ += 1;
        binding_.reset();
        paused_ = true;
        throw CloudKitCipherError::accountChanged();
    }
    binding_ = binding;
    paused_ = false;
}

qint64 CloudKitAccountEpoch::authorizedEpoch(const QByteArray& binding) const {
    std::lock_guard lock(mutex_);
    if (paused_ || !binding_ || *binding_ != binding)
        throw CloudKitCipherError::accountChanged();
    return generation_;
}

void CloudKitAccountEpoch::check(qint64 epoch) const {
    std::lock_guard lock(mutex_);
    if (generation_ != epoch)
        throw CloudKitCipherError::accountChanged();
    if (paused_)
        throw CloudKitCipherError::accountUnavailable();
}

void CloudKitAccountEpoch::pause() {
    std::lock_guard lock(mutex_);
    generation_ += 1;
    paused_ = true;
    binding_.reset();
}

void CloudKitAccountEpoch::changed() {
    std::lock_guard lock(mutex_);
    generation_ += 1;
    paused_ = false;
    binding_.reset();
}

} // namespace hortel
