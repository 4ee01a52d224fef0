#pragma once

#include "biometric/VaultBiometricError.h"

#include <QString>

#include <optional>

// fprintd's names on the bus, and what its answers mean for a Touch ID request. fprintd's own errors play the
// part of the prompt's platform errors; errors of the bus on the way to it mean there is no usable
// fingerprint service.
namespace hortel::fprintd {

inline const QString service = QStringLiteral("net.reactivated.Fprint");
inline const QString managerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
inline const QString managerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
inline const QString deviceInterface = QStringLiteral("net.reactivated.Fprint.Device");

inline const QString getDefaultDevice = QStringLiteral("GetDefaultDevice");
inline const QString getDevices = QStringLiteral("GetDevices");
inline const QString listEnrolledFingers = QStringLiteral("ListEnrolledFingers");
inline const QString claim = QStringLiteral("Claim");
inline const QString release = QStringLiteral("Release");
inline const QString verifyStart = QStringLiteral("VerifyStart");
inline const QString verifyStop = QStringLiteral("VerifyStop");
inline const QString verifyStatus = QStringLiteral("VerifyStatus");
inline const QString enrollStatus = QStringLiteral("EnrollStatus");

// A verification reads the finger this often before it fails, as the desktop's fingerprint login does.
inline constexpr int maximumReads = 3;

// A failed method call, by its D-Bus error name.
VaultBiometricError callError(const QString& errorName);

// Whether a VerifyStatus signal ends the verification; a retry asks for the finger again.
bool endsVerification(const QString& status, bool done);
// Whether a verification that ended with this status is worth another read: the finger was read and did not
// match, or could not be read well.
bool readsAgain(const QString& status);
// The error of the status that ended a verification; nothing for a match. readerGone: the reader is no longer
// listed once the verification ended.
std::optional<VaultBiometricError> verifyError(const QString& status, bool readerGone);

} // namespace hortel::fprintd
