/*
 * Defines the cloud database client's single error type: a MessageError carrying one Code, made
 * through one named factory per code. Two errors are equal when their codes are equal. Both hash
 * functions hash the code's integer value, so equal errors hash alike and can key QHash and
 * std::unordered containers. The text comes from message(), which depends on the code alone.
 */
#pragma once

#include "foundation/MessageError.h"

#include <QHashFunctions>

#include <cstddef>
#include <functional>

namespace hortel {

// The one error that leaves the cloud database client: every database and file failure is mapped onto it.
class CloudKitCipherError : public MessageError {
public:
    // Each case has an explicit value, so reordering the list leaves every value, and thus every
    // hash, unchanged.
    enum class Code {
        invalidRecord = 0,
        bounds = 1,
        accountUnavailable = 2,
        accountChanged = 3,
        tokenExpired = 4,
        zoneMissing = 5,
        recordExists = 6,
        partialFailure = 7,
        cancelled = 8,
        unavailable = 9,
        recordMissing = 10,
        nonAtomicZone = 11,
        missingHistory = 12,
    };

    explicit CloudKitCipherError(Code code) : code_(code) {}

    static CloudKitCipherError invalidRecord() { return CloudKitCipherError(Code::invalidRecord); }
    static CloudKitCipherError bounds() { return CloudKitCipherError(Code::bounds); }
    static CloudKitCipherError accountUnavailable() { return CloudKitCipherError(Code::accountUnavailable); }
    static CloudKitCipherError accountChanged() { return CloudKitCipherError(Code::accountChanged); }
    static CloudKitCipherError tokenExpired() { return CloudKitCipherError(Code::tokenExpired); }
    static CloudKitCipherError zoneMissing() { return CloudKitCipherError(Code::zoneMissing); }
    static CloudKitCipherError recordExists() { return CloudKitCipherError(Code::recordExists); }
    static CloudKitCipherError partialFailure() { return CloudKitCipherError(Code::partialFailure); }
    static CloudKitCipherError cancelled() { return CloudKitCipherError(Code::cancelled); }
    static CloudKitCipherError unavailable() { return CloudKitCipherError(Code::unavailable); }
    static CloudKitCipherError recordMissing() { return CloudKitCipherError(Code::recordMissing); }
    static CloudKitCipherError nonAtomicZone() { return CloudKitCipherError(Code::nonAtomicZone); }
    static CloudKitCipherError missingHistory() { return CloudKitCipherError(Code::missingHistory); }

    Code code() const { return code_; }
    QString message() const override;

    // Only the code takes part, so two errors made by the same factory are always equal.
    friend bool operator==(const CloudKitCipherError& a, const CloudKitCipherError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

// By the case's position, like equality.
inline size_t qHash(const CloudKitCipherError& error, size_t seed = 0) noexcept {
    // For example, tokenExpired hashes as the integer 4 combined with the given seed.
    return ::qHash(int(error.code()), seed);
}

} // namespace hortel

template <> struct std::hash<hortel::CloudKitCipherError> {
    // Delegates with the default seed 0, so std::hash and qHash give the same value for seed 0.
    size_t operator()(const hortel::CloudKitCipherError& error) const noexcept { return hortel::qHash(error); }
};
