/*
 * An error type carrying one of two codes for a provider's file claim that ended early: cancelled
 * or timed out. Equality and both hash functions depend only on the code, so errors with the same
 * code are interchangeable as keys in Qt and standard containers. The text comes from message().
 */
#pragma once

#include "foundation/MessageError.h"

#include <QHashFunctions>

#include <cstddef>
#include <functional>

namespace hortel {

// How a provider's file claim ended early.
class VaultCloudClaimError : public MessageError {
public:
    // The explicit values matter, because qHash hashes the integer value of the code.
    enum class Code {
        cancelled = 0,
        timedOut = 1,
    };

    explicit VaultCloudClaimError(Code code) : code_(code) {}

    static VaultCloudClaimError cancelled() { return VaultCloudClaimError(Code::cancelled); }
    static VaultCloudClaimError timedOut() { return VaultCloudClaimError(Code::timedOut); }

    Code code() const { return code_; }
    QString message() const override;

    friend bool operator==(const VaultCloudClaimError& a, const VaultCloudClaimError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

// By the case's position, like equality.
inline size_t qHash(const VaultCloudClaimError& error, size_t seed = 0) noexcept {
    return ::qHash(int(error.code()), seed);
}

} // namespace hortel

// Delegates to qHash so that standard and Qt hash containers hash equal errors alike.
template <> struct std::hash<hortel::VaultCloudClaimError> {
    size_t operator()(const hortel::VaultCloudClaimError& error) const noexcept { return hortel::qHash(error); }
};
