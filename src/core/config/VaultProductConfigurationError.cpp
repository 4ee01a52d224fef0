/*
 * Maps each error code to the fixed user-facing text shown for it; a value outside the three codes
 * falls through the switch and gives an empty string.
 */
#include "config/VaultProductConfigurationError.h"

namespace hortel {

QString VaultProductConfigurationError::message() const {
    switch (code_) {
    case Code::invalid:
        return QStringLiteral(
            "Die Produktkonfiguration ist nicht gültig. Kein Hortel oder Cloudzugriff wurde geöffnet.");
    case Code::missingManifest:
        return QStringLiteral(
            "Für diese App fehlt eine freigegebene Produktkonfiguration. Keine Übernahme fremder Daten.");
    case Code::identityMismatch:
        return QStringLiteral("Produktkonfiguration und Appidentität stimmen nicht überein. Kein Zugriff auf einen "
                              "anderen Produktbereich.");
    }
    return {};
}

} // namespace hortel
