/*
 * Declares the vault error: a MessageError carrying one of five codes, with one named factory per
 * code and equality by code alone.
 */
#pragma once

#include "foundation/MessageError.h"

namespace hortel {

// The general vault error. The case number is its position, which is also its error code.
class HortelError : public MessageError {
public:
    enum class Code {
        invalidPassword = 0,
        invalidBackup = 1,
        cryptoFailed = 2,
        changedVault = 3,
        sessionChanged = 4,
    };

    // Explicit, so a bare Code never turns into an error without being named.
    explicit HortelError(Code code) : code_(code) {}

    static HortelError invalidPassword() { return HortelError(Code::invalidPassword); }
    static HortelError invalidBackup() { return HortelError(Code::invalidBackup); }
    static HortelError cryptoFailed() { return HortelError(Code::cryptoFailed); }
    static HortelError changedVault() { return HortelError(Code::changedVault); }
    static HortelError sessionChanged() { return HortelError(Code::sessionChanged); }

    Code code() const { return code_; }
    QString message() const override;

    // The message is derived from the code, so comparing codes compares everything an error holds.
    friend bool operator==(const HortelError& a, const HortelError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

} // namespace hortel
