#pragma once

#include "biometric/VaultBiometricError.h"

#include <ostream>

namespace hortel {

// Failure messages name the Touch ID error by its text and status.
inline void PrintTo(const VaultBiometricError& error, std::ostream* out) {
    *out << "VaultBiometricError(" << int(error.code()) << ", " << error.status() << ": "
         << error.message().toStdString() << ")";
}

} // namespace hortel
