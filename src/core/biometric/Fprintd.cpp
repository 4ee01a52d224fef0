/*
 * Maps fprintd's D-Bus answers onto VaultBiometricError values. Failed method calls are judged by
 * the part of their error name after fprintd's error prefix. VerifyStatus results decide whether a
 * verification ends, whether another read is worth it, and which error a non-match becomes.
 */
#include "biometric/Fprintd.h"

namespace hortel::fprintd {

namespace {
const QString errorPrefix = QStringLiteral("net.reactivated.Fprint.Error.");
const QString matched = QStringLiteral("verify-match");
const QString disconnected = QStringLiteral("verify-disconnected");
const QString unknownError = QStringLiteral("verify-unknown-error");
const QString noMatch = QStringLiteral("verify-no-match");

// These statuses mean the finger was not read well enough to compare, so each asks for another
// read.
bool isRetry(const QString& status) {
    return status == u"verify-retry-scan" || status == u"verify-swipe-too-short" ||
           status == u"verify-finger-not-centered" || status == u"verify-remove-and-retry";
}
} // namespace

VaultBiometricError callError(const QString& errorName) {
    if (!errorName.startsWith(errorPrefix))
        return VaultBiometricError::hardwareUnavailable();
    // Example: "net.reactivated.Fprint.Error.NoEnrolledPrints" leaves "NoEnrolledPrints", which
    // gives notEnrolled. A name outside the prefix gives hardwareUnavailable. An unlisted code
    // falls through to authenticationFailed.
    const QStringView code = QStringView(errorName).sliced(errorPrefix.size());
    if (code == u"NoSuchDevice" || code == u"PermissionDenied")
        return VaultBiometricError::hardwareUnavailable();
    if (code == u"NoEnrolledPrints")
        return VaultBiometricError::notEnrolled();
    // Another program holds the reader.
    if (code == u"AlreadyInUse")
        return VaultBiometricError::lockedOut();
    return VaultBiometricError::authenticationFailed();
}

bool endsVerification(const QString& status, bool done) {
    return done || status == matched || status == noMatch || status == disconnected || status == unknownError;
}

bool readsAgain(const QString& status) {
    return status == noMatch || isRetry(status);
}

std::optional<VaultBiometricError> verifyError(const QString& status, bool readerGone) {
    if (status == matched)
        return std::nullopt;
    // An unknown error counts as hardware trouble only when the reader is no longer listed.
    // Otherwise it is an authentication failure, like no-match.
    if (status == disconnected || (status == unknownError && readerGone))
        return VaultBiometricError::hardwareUnavailable();
    return VaultBiometricError::authenticationFailed();
}

} // namespace hortel::fprintd
