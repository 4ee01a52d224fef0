/*
 * Keeps a prompt's fingerprint state behind one mutex, so the GUI thread and the item store's
 * queue each see whole values. Each accessor takes the lock for one field. No setter clears a
 * flag: evaluated, interaction-forbidden and invalidated only ever go from false to true.
 */
#include "biometric/FingerprintContext.h"

#include <algorithm>

namespace hortel {

std::optional<QStringList> FingerprintContext::enrolledFingers() const {
    const std::lock_guard lock(mutex_);
    return enrolledFingers_;
}

void FingerprintContext::setEnrolledFingers(QStringList fingers) {
    // Sorting happens before the lock is taken, so the lock covers only the assignment. Two
    // listings of the same fingers in different orders end up equal.
    std::sort(fingers.begin(), fingers.end());
    const std::lock_guard lock(mutex_);
    enrolledFingers_ = std::move(fingers);
}

std::optional<std::uint64_t> FingerprintContext::enrollmentGeneration() const {
    const std::lock_guard lock(mutex_);
    return enrollmentGeneration_;
}

void FingerprintContext::setEnrollmentGeneration(std::uint64_t generation) {
    const std::lock_guard lock(mutex_);
    enrollmentGeneration_ = generation;
}

bool FingerprintContext::isEvaluated() const {
    const std::lock_guard lock(mutex_);
    // A context reports unevaluated after invalidation even if a finger matched, because
    // invalidate() leaves evaluated_ set but this check masks it.
    return evaluated_ && !invalidated_;
}

void FingerprintContext::markEvaluated() {
    const std::lock_guard lock(mutex_);
    evaluated_ = true;
}

bool FingerprintContext::interactionNotAllowed() const {
    const std::lock_guard lock(mutex_);
    return interactionNotAllowed_;
}

void FingerprintContext::forbidInteraction() {
    const std::lock_guard lock(mutex_);
    interactionNotAllowed_ = true;
}

bool FingerprintContext::isInvalidated() const {
    const std::lock_guard lock(mutex_);
    return invalidated_;
}

void FingerprintContext::invalidate() {
    const std::lock_guard lock(mutex_);
    invalidated_ = true;
}

} // namespace hortel
