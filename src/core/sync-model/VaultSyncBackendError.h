/*
 * Defines the error raised for backend selection, configuration and account binding. An error
 * carries only a code; static factories build each kind, and message() supplies the text. Equality
 * and both hash functions depend on the code alone, so errors of the same kind can serve as equal
 * keys in QHash or std::unordered containers.
 */
#pragma once

#include "foundation/MessageError.h"

#include <QHashFunctions>

#include <cstddef>
#include <functional>

namespace hortel {

// The error of backend selection, backend configuration and account binding.
class VaultSyncBackendError : public MessageError {
public:
    // The values are explicit because qHash hashes int(code); renumbering a case changes its
    // hashes.
    enum class Code {
        unconfigured = 0,
        invalidConfiguration = 1,
        accountUnavailable = 2,
        accountChanged = 3,
        foreignVault = 4,
        unsupported = 5,
        migrationRequired = 6,
    };

    // explicit stops a bare Code from turning into an error by implicit conversion.
    explicit VaultSyncBackendError(Code code) : code_(code) {}

    static VaultSyncBackendError unconfigured() { return VaultSyncBackendError(Code::unconfigured); }
    static VaultSyncBackendError invalidConfiguration() { return VaultSyncBackendError(Code::invalidConfiguration); }
    static VaultSyncBackendError accountUnavailable() { return VaultSyncBackendError(Code::accountUnavailable); }
    static VaultSyncBackendError accountChanged() { return VaultSyncBackendError(Code::accountChanged); }
    static VaultSyncBackendError foreignVault() { return VaultSyncBackendError(Code::foreignVault); }
    static VaultSyncBackendError unsupported() { return VaultSyncBackendError(Code::unsupported); }
    static VaultSyncBackendError migrationRequired() { return VaultSyncBackendError(Code::migrationRequired); }

    Code code() const { return code_; }
    QString message() const override;

    // Equal codes mean equal errors, which keeps qHash and std::hash consistent with ==.
    friend bool operator==(const VaultSyncBackendError& a, const VaultSyncBackendError& b) {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

// By the case's position, like equality.
inline size_t qHash(const VaultSyncBackendError& error, size_t seed = 0) noexcept {
    return ::qHash(int(error.code()), seed);
}

} // namespace hortel

// This delegates to qHash with seed 0, so both hash families agree.
template <> struct std::hash<hortel::VaultSyncBackendError> {
    size_t operator()(const hortel::VaultSyncBackendError& error) const noexcept { return hortel::qHash(error); }
};
