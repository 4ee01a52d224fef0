#pragma once

#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace hortel {

// What a fingerprint check vouches for, handed from the prompt to the item store so that the item is read or
// written without a second prompt: the set of fingers enrolled for the user when the context was prepared
// (the biometric set an item is bound to), whether a finger matched against it, and whether the context may
// still ask for a finger. Shared between the GUI thread and the item store's queue, so it locks itself.
class FingerprintContext {
public:
    // The enrolled fingers as fprintd lists them, sorted; nothing when they could not be listed.
    std::optional<QStringList> enrolledFingers() const;
    void setEnrolledFingers(QStringList fingers);
    // The item store's enrolment generation when the fingers were listed, for a prompt that followed fprintd's
    // enrolments from before its listing; nothing otherwise. Items are added and read only in that generation.
    std::optional<std::uint64_t> enrollmentGeneration() const;
    void setEnrollmentGeneration(std::uint64_t generation);
    // A finger matched one of the enrolled fingers.
    bool isEvaluated() const;
    void markEvaluated();
    bool interactionNotAllowed() const;
    void forbidInteraction();
    // An invalidated context vouches for nothing any more.
    bool isInvalidated() const;
    void invalidate();

private:
    mutable std::mutex mutex_;
    std::optional<QStringList> enrolledFingers_;
    std::optional<std::uint64_t> enrollmentGeneration_;
    bool evaluated_ = false;
    bool interactionNotAllowed_ = false;
    bool invalidated_ = false;
};

// The context of a prompt as the item store receives it; empty when the prompt has none.
struct VaultBiometricNativeContext {
    std::shared_ptr<FingerprintContext> context;
};

} // namespace hortel
