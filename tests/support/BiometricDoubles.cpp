/*
 * Implements the scripted prompt and keychain behind ScriptedBiometrics. Both read and write the
 * script's fields through a reference, and both keep a weak pointer to its alive_ token so that
 * work resuming after the script is gone can notice. Held verifications and held keychain calls
 * are promises the script keeps; answering or finishing them resumes the waiting coroutine. The
 * destructor answers and releases them all, so nothing stays suspended on the script.
 */
#include "support/BiometricDoubles.h"

#include "biometric/VaultBiometricError.h"

#include <QCoroFuture>

#include <stdexcept>

namespace hortel::testing {

class ScriptedAuthentication final : public VaultBiometricAuthentication {
public:
    // Counts each authentication the service's factory makes.
    explicit ScriptedAuthentication(ScriptedBiometrics& script) : script_(script), alive_(script.alive_) {
        ++script_.authentications;
    }

    // The context is shared with callers, so its invalidation and evaluation marks are visible to
    // them.
    std::shared_ptr<FingerprintContext> nativeContext() const override { return context_; }

    QCoro::Task<> checkAvailability() override {
        ++script_.availabilityChecks;
        // A scripted unavailability error is checked before the foreign failure.
        if (script_.unavailable)
            throw *script_.unavailable;
        if (script_.foreignAvailabilityFailure)
            throw std::runtime_error("no such sensor");
        co_return;
    }

    QCoro::Task<> verify(QString reason) override {
        script_.reasons.append(reason);
        // The reason is recorded first; an invalidated prompt then fails as cancelled without
        // consulting the scripted answer.
        if (context_->isInvalidated())
            throw VaultBiometricError::cancelled();
        std::optional<VaultBiometricError> answer = script_.verifyAnswer;
        // The promise is kept in the script until answerVerifications answers it, or until
        // invalidate answers it with cancelled.
        if (script_.holdVerify) {
            waiting_ = std::make_shared<QPromise<std::optional<VaultBiometricError>>>();
            waiting_->start();
            script_.verifications_.push_back(waiting_);
            QFuture<std::optional<VaultBiometricError>> answered = waiting_->future();
            answer = co_await answered;
        }
        if (answer)
            throw *answer;
        // Reached only when no error was answered.
        context_->markEvaluated();
    }

    void forbidInteraction() override { context_->forbidInteraction(); }

    void invalidate() override {
        // Counted only while the script still exists. A pending held verification is then answered
        // with cancelled, so verify resumes and throws.
        if (!alive_.expired())
            ++script_.invalidations;
        context_->invalidate();
        if (waiting_ && !waiting_->future().isFinished()) {
            waiting_->addResult(VaultBiometricError::cancelled());
            waiting_->finish();
        }
    }

private:
    ScriptedBiometrics& script_;
    std::weak_ptr<int> alive_;
    std::shared_ptr<FingerprintContext> context_ = std::make_shared<FingerprintContext>();
    std::shared_ptr<QPromise<std::optional<VaultBiometricError>>> waiting_;
};

class ScriptedKeychain final : public VaultBiometricKeychain {
public:
    explicit ScriptedKeychain(ScriptedBiometrics& script) : script_(script), alive_(script.alive_) {}

    QCoro::Task<> store(std::shared_ptr<VaultBiometricRequestTicket> ticket, VaultBiometricIdentity identity,
                        QUuid enrollmentID, std::shared_ptr<VaultBiometricAuthentication>,
                        VaultBiometricProtectionPolicy) override {
        script_.keychainCalls.append(QStringLiteral("store"));
        QCoro::Task<> pause = script_.keychainPause(QStringLiteral("store"));
        co_await std::move(pause);
        if (alive_.expired())
            throw VaultBiometricError::cancelled();
        // The old item is erased before the ticket and failure checks. With storeFailure set, for
        // example, the fingerprint ends with no item at all.
        script_.items.erase(identity.keyEnvelopeFingerprint);
        if (ticket->isCancelled())
            throw VaultBiometricError::cancelled();
        // The credential is taken from the ticket only after the ticket is found not cancelled.
        VaultBiometricCredential credential = ticket->takeCredential();
        if (script_.storeFailure)
            throw *script_.storeFailure;
        script_.items.insert_or_assign(identity.keyEnvelopeFingerprint,
                                       ScriptedBiometrics::Item{std::move(credential), enrollmentID});
    }

    QCoro::Task<> retrieve(VaultBiometricIdentity identity, std::shared_ptr<VaultBiometricAuthentication>,
                           std::shared_ptr<VaultBiometricRequestTicket> ticket) override {
        script_.keychainCalls.append(QStringLiteral("retrieve"));
        QCoro::Task<> pause = script_.keychainPause(QStringLiteral("retrieve"));
        co_await std::move(pause);
        if (alive_.expired())
            throw VaultBiometricError::cancelled();
        if (script_.retrieveFailure)
            throw *script_.retrieveFailure;
        const auto found = script_.items.find(identity.keyEnvelopeFingerprint);
        if (found == script_.items.end())
            throw VaultBiometricError::notEnrolled();
        // Hands the stored credential to the ticket; the item stays in the keychain.
        ticket->deposit(found->second.credential);
    }

    QCoro::Task<bool> hasEnrollment(VaultBiometricIdentity identity) override {
        script_.keychainCalls.append(QStringLiteral("presence"));
        QCoro::Task<> pause = script_.keychainPause(QStringLiteral("presence"));
        co_await std::move(pause);
        if (alive_.expired())
            throw VaultBiometricError::cancelled();
        if (script_.presenceFailure)
            throw *script_.presenceFailure;
        co_return script_.items.contains(identity.keyEnvelopeFingerprint);
    }

    QCoro::Task<> remove(VaultBiometricIdentity identity, std::optional<QUuid> enrollmentID) override {
        script_.keychainCalls.append(enrollmentID ? QStringLiteral("remove ") + enrollmentID->toString()
                                                  : QStringLiteral("remove all"));
        QCoro::Task<> pause = script_.keychainPause(QStringLiteral("remove"));
        co_await std::move(pause);
        if (alive_.expired())
            throw VaultBiometricError::cancelled();
        if (script_.removeFailure)
            throw *script_.removeFailure;
        const auto found = script_.items.find(identity.keyEnvelopeFingerprint);
        // With an enrolment given, only an item of that same enrolment is removed; a different
        // enrolment leaves the item in place. Without one, any item for the fingerprint goes.
        if (found != script_.items.end() && (!enrollmentID || found->second.enrollment == *enrollmentID))
            script_.items.erase(found);
    }

private:
    ScriptedBiometrics& script_;
    std::weak_ptr<int> alive_;
};

// The service's seams close over this script, so they read its fields at the time of each call.
ScriptedBiometrics::ScriptedBiometrics()
    : service(std::make_shared<VaultBiometricUnlock>([this] { return signing; },
                                                     [this] { return std::make_shared<ScriptedAuthentication>(*this); },
                                                     std::make_shared<ScriptedKeychain>(*this))) {}

ScriptedBiometrics::~ScriptedBiometrics() {
    // Nothing waits on the script once it is gone.
    answerVerifications(VaultBiometricError::cancelled());
    releaseKeychain();
}

void ScriptedBiometrics::answerVerifications(std::optional<VaultBiometricError> answer) {
    // The list is emptied before answering, so it cannot change while it is being walked; promises
    // that are already finished are skipped.
    for (const auto& waiting : std::exchange(verifications_, {})) {
        if (waiting->future().isFinished())
            continue;
        waiting->addResult(answer);
        waiting->finish();
    }
}

int ScriptedBiometrics::waitingVerifications() const {
    int count = 0;
    // Counts only promises still unanswered.
    for (const auto& waiting : verifications_)
        count += waiting->future().isFinished() ? 0 : 1;
    return count;
}

void ScriptedBiometrics::releaseKeychain() {
    for (const auto& held : std::exchange(heldKeychain_, {}))
        held->finish();
}

QCoro::Task<> ScriptedBiometrics::keychainPause(QString call) {
    // Returns at once unless holding is on and, when holdOnly is set, the name matches.
    if (!holdKeychain || (holdOnly && *holdOnly != call))
        co_return;
    auto held = std::make_shared<QPromise<void>>();
    held->start();
    heldKeychain_.push_back(held);
    QFuture<void> released = held->future();
    co_await released;
}

} // namespace hortel::testing
