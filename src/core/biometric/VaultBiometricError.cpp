/*
 * Gives each VaultBiometricError code its German user message and recognises cancellations inside
 * exception pointers. Every message except those for cancellation and masterAuthenticationRequired
 * directs the user to the master password.
 */
#include "biometric/VaultBiometricError.h"

namespace hortel {

QString VaultBiometricError::message() const {
    switch (code_) {
    case Code::keychain:
        return QStringLiteral("Die geschützte lokale Touch-ID-Freigabe konnte nicht verwendet werden. Bitte das "
                              "Master-Passwort verwenden.");
    case Code::signingUnavailable:
        return QStringLiteral("Touch ID ist in dieser App-Signierung nicht freigegeben. Bitte das Master-Passwort "
                              "verwenden.");
    case Code::hardwareUnavailable:
        return QStringLiteral("Touch ID ist auf diesem Mac nicht verfügbar. Bitte das Master-Passwort verwenden.");
    case Code::notEnrolled:
        return QStringLiteral("Touch ID ist nicht eingerichtet oder die gespeicherte Freigabe ist nicht mehr gültig. "
                              "Bitte das Master-Passwort verwenden.");
    case Code::lockedOut:
        return QStringLiteral("Touch ID ist derzeit gesperrt. Bitte das Master-Passwort verwenden.");
    case Code::cancelled:
        return QStringLiteral("Touch-ID-Anfrage abgebrochen.");
    case Code::authenticationFailed:
        return QStringLiteral("Die Bestätigung mit Touch ID war nicht erfolgreich. Bitte das Master-Passwort "
                              "verwenden.");
    case Code::masterAuthenticationRequired:
        return QStringLiteral("Touch ID kann erst nach dem Entsperren mit dem Master-Passwort eingerichtet werden.");
    case Code::stateChanged:
        return QStringLiteral("Der lokale Hortel oder die Sitzung hat sich geändert. Bitte erneut mit dem "
                              "Master-Passwort entsperren.");
    case Code::invalidCredential:
        return QStringLiteral("Die Touch-ID-Freigabe passt nicht zum aktuellen lokalen Hortel. Bitte das "
                              "Master-Passwort verwenden.");
    }
    // Reached only for a code value outside the enumerators, such as one cast from an integer; the
    // message is then empty.
    return {};
}

// Works by rethrowing the stored exception and catching it by type; it never lets an exception
// escape.
bool VaultBiometricError::isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const VaultBiometricError& biometric) {
        return biometric.code() == Code::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace hortel
