#pragma once

#include "biometric/VaultBiometricAuthentication.h"
#include "biometric/VaultBiometricKeychain.h"
#include "biometric/VaultBiometricUnlock.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace hortel::testing {

// A Touch ID service (the real VaultBiometricUnlock) over scripted seams: a prompt and a keychain whose answers
// the test sets, and whose suspensions the test can hold and release. The script outlives its service.
class ScriptedBiometrics {
    // Seams that outlive the script (an operation still winding down) find it gone through this. First, so that
    // it exists when the service's seams are made.
    std::shared_ptr<int> alive_ = std::make_shared<int>();

public:
    struct Item {
        VaultBiometricCredential credential;
        QUuid enrollment;
    };

    ScriptedBiometrics();
    ScriptedBiometrics(const ScriptedBiometrics&) = delete;
    ScriptedBiometrics& operator=(const ScriptedBiometrics&) = delete;
    ~ScriptedBiometrics();

    std::shared_ptr<VaultBiometricUnlock> service;

    // --- The prompt ---
    bool signing = true;
    // What checkAvailability throws; nothing: available.
    std::optional<VaultBiometricError> unavailable;
    // checkAvailability throws an error of another kind.
    bool foreignAvailabilityFailure = false;
    // What a verification ends with; nothing: the finger is accepted.
    std::optional<VaultBiometricError> verifyAnswer;
    // Verifications wait until answered (or their prompt is invalidated).
    bool holdVerify = false;
    // Answers every waiting verification.
    void answerVerifications(std::optional<VaultBiometricError> answer = std::nullopt);
    int waitingVerifications() const;
    int authentications = 0;
    int availabilityChecks = 0;
    int invalidations = 0;
    QStringList reasons;

    // --- The keychain ---
    // Items by key-envelope fingerprint.
    std::map<QByteArray, Item> items;
    std::optional<VaultBiometricError> storeFailure;
    std::optional<VaultBiometricError> retrieveFailure;
    std::optional<VaultBiometricError> removeFailure;
    std::optional<VaultBiometricError> presenceFailure;
    // Keychain calls wait until released; with holdOnly, only calls of that name ("store", "retrieve", "remove",
    // "presence").
    bool holdKeychain = false;
    std::optional<QString> holdOnly;
    void releaseKeychain();
    int heldKeychainCalls() const { return int(heldKeychain_.size()); }
    // "store", "retrieve", "remove" (with the enrolment, or "remove all") and "presence", in order.
    QStringList keychainCalls;

    // Suspends while calls of this name are held.
    QCoro::Task<> keychainPause(QString call);

private:
    friend class ScriptedAuthentication;
    friend class ScriptedKeychain;
    std::vector<std::shared_ptr<QPromise<std::optional<VaultBiometricError>>>> verifications_;
    std::vector<std::shared_ptr<QPromise<void>>> heldKeychain_;
};

} // namespace hortel::testing
