#pragma once

#include "foundation/MessageError.h"

namespace hortel {

// The cipher's own failures when opening a box. Callers decide what they mean (a wrong password, a damaged
// file); they are deliberately not HortelErrors.
class CipherError : public MessageError {
public:
    enum class Code {
        malformedBox = 0,
        authenticationFailed = 1,
    };

    explicit CipherError(Code code) : code_(code) {}

    static CipherError malformedBox() { return CipherError(Code::malformedBox); }
    static CipherError authenticationFailed() { return CipherError(Code::authenticationFailed); }

    Code code() const { return code_; }
    QString message() const override;

    friend bool operator==(const CipherError& a, const CipherError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

} // namespace hortel
