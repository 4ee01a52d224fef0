#pragma once

#include "foundation/MessageError.h"

namespace hortel {

// The error of the revision model and the synchronisation protocol.
class VaultSyncError : public MessageError {
public:
    enum class Code {
        invalid = 0,
        limit = 1,
        immutableConflict = 2,
        stale = 3,
    };

    explicit VaultSyncError(Code code) : code_(code) {}

    static VaultSyncError invalid() { return VaultSyncError(Code::invalid); }
    static VaultSyncError limit() { return VaultSyncError(Code::limit); }
    static VaultSyncError immutableConflict() { return VaultSyncError(Code::immutableConflict); }
    static VaultSyncError stale() { return VaultSyncError(Code::stale); }

    Code code() const { return code_; }
    QString message() const override;

    friend bool operator==(const VaultSyncError& a, const VaultSyncError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

} // namespace hortel
