#pragma once

#include "foundation/MessageError.h"

namespace hortel {

// How a provider's file claim ended early.
class VaultCloudClaimError : public MessageError {
public:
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

} // namespace hortel
