/*
 * Declares the single error type of the Touch ID path. It holds one code and, for keychain errors
 * only, the item store's raw status. The factories name each code, and equality compares both code
 * and status. message() and isCancellation are defined alongside in the .cpp.
 */
#pragma once

#include "foundation/MessageError.h"

#include <exception>

namespace hortel {

// The one error of the Touch ID unlock, with its German texts.
class VaultBiometricError : public MessageError {
public:
    // Each code has an explicit value, so reordering the list does not change the integer of any
    // code.
    enum class Code {
        keychain = 0,
        signingUnavailable = 1,
        hardwareUnavailable = 2,
        notEnrolled = 3,
        lockedOut = 4,
        cancelled = 5,
        authenticationFailed = 6,
        masterAuthenticationRequired = 7,
        stateChanged = 8,
        invalidCredential = 9,
    };

    // A status given with any code other than keychain is dropped. For example,
    // VaultBiometricError(Code::notEnrolled, 5) compares equal to notEnrolled().
    explicit VaultBiometricError(Code code, qint32 status = 0)
        : code_(code), status_(code == Code::keychain ? status : 0) {}

    // The status keeps the item store's result code for codes that check has no case for.
    static VaultBiometricError keychain(qint32 status) { return VaultBiometricError(Code::keychain, status); }
    static VaultBiometricError signingUnavailable() { return VaultBiometricError(Code::signingUnavailable); }
    static VaultBiometricError hardwareUnavailable() { return VaultBiometricError(Code::hardwareUnavailable); }
    static VaultBiometricError notEnrolled() { return VaultBiometricError(Code::notEnrolled); }
    static VaultBiometricError lockedOut() { return VaultBiometricError(Code::lockedOut); }
    static VaultBiometricError cancelled() { return VaultBiometricError(Code::cancelled); }
    static VaultBiometricError authenticationFailed() { return VaultBiometricError(Code::authenticationFailed); }
    static VaultBiometricError masterAuthenticationRequired() {
        return VaultBiometricError(Code::masterAuthenticationRequired);
    }
    static VaultBiometricError stateChanged() { return VaultBiometricError(Code::stateChanged); }
    static VaultBiometricError invalidCredential() { return VaultBiometricError(Code::invalidCredential); }

    Code code() const { return code_; }
    // The Keychain status; 0 for every other case.
    qint32 status() const { return status_; }
    QString message() const override;
    // Whether the error is a VaultBiometricError::cancelled.
    static bool isCancellation(const std::exception_ptr& error);

    // Two keychain errors with different statuses are unequal; for every other code only the code
    // decides equality.
    friend bool operator==(const VaultBiometricError& a, const VaultBiometricError& b) {
        return a.code_ == b.code_ && a.status_ == b.status_;
    }

private:
    Code code_;
    qint32 status_;
};

} // namespace hortel
