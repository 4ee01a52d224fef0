/*
 * Maps each presence case to the German text the store shows. Only the status case embeds a
 * number, the item store's result code. Every other case returns fixed text.
 */
#include "biometric/VaultBiometricPresence.h"

namespace hortel {

QString VaultBiometricPresence::diagnostic() const {
    switch (case_) {
    case Case::status:
        // Example: withStatus(-25300) reads "Touch-ID-Metadatenprüfung nicht möglich (OSStatus
        // -25300). Das Master-Passwort bleibt verfügbar."
        return QStringLiteral("Touch-ID-Metadatenprüfung nicht möglich (OSStatus ") + QString::number(status_) +
               QStringLiteral("). Das Master-Passwort bleibt verfügbar.");
    case Case::present:
        return QStringLiteral("Passende Touch-ID-Metadaten gefunden.");
    case Case::requiresAuthentication:
        // The text names this code whatever code led here.
        return QStringLiteral("Touch ID: Authentifizierung zur Prüfung der geschützten Freigabe erforderlich "
                              "(OSStatus -25308).");
    case Case::missing:
        return QStringLiteral("Keine passende lokale Touch-ID-Freigabe gefunden. Das Master-Passwort bleibt "
                              "verfügbar.");
    case Case::invalidMetadata:
        return QStringLiteral("Die Touch-ID-Metadaten sind ungültig. Das Master-Passwort bleibt verfügbar.");
    case Case::signingUnavailable:
        return QStringLiteral("Die App-Signierung erlaubt die Touch-ID-Prüfung nicht.");
    case Case::unavailable:
        return QStringLiteral("Die Touch-ID-Freigabe konnte nicht geprüft werden. Das Master-Passwort bleibt "
                              "verfügbar.");
    case Case::stateChanged:
        return QStringLiteral("Sitzung oder lokaler Hortel während der Touch-ID-Prüfung geändert.");
    case Case::cancelled:
        return QStringLiteral("Touch-ID-Prüfung abgebrochen.");
    }
    // Reached only for a value outside the listed cases, which an enum class can hold through a
    // cast; it gives an empty text.
    return {};
}

} // namespace hortel
