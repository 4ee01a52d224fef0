/*
 * Declares the single error type for product configuration failures. It holds one of three codes,
 * is made through named factories, compares by code alone and turns into text through message().
 * The enum values are written out, so reordering the enum leaves the numbers unchanged.
 */
#pragma once

#include "foundation/MessageError.h"

namespace hortel {

// The product configuration's error, raised by validation and loading.
class VaultProductConfigurationError : public MessageError {
public:
    enum class Code {
        invalid = 0,
        missingManifest = 1,
        identityMismatch = 2,
    };

    explicit VaultProductConfigurationError(Code code) : code_(code) {}

    static VaultProductConfigurationError invalid() { return VaultProductConfigurationError(Code::invalid); }
    static VaultProductConfigurationError missingManifest() {
        return VaultProductConfigurationError(Code::missingManifest);
    }
    static VaultProductConfigurationError identityMismatch() {
        return VaultProductConfigurationError(Code::identityMismatch);
    }

    Code code() const { return code_; }
    QString message() const override;

    friend bool operator==(const VaultProductConfigurationError& a, const VaultProductConfigurationError& b) {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

} // namespace hortel
