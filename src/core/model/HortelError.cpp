/*
 * Maps each of the five error codes to the German message shown to the user; the switch names
 * every enumerator.
 */
#include "model/HortelError.h"

namespace hortel {

QString HortelError::message() const {
    switch (code_) {
    case Code::invalidPassword:
        return QStringLiteral("Das Master-Passwort ist nicht korrekt.");
    case Code::invalidBackup:
        return QStringLiteral("Diese Datei ist keine gültige Hortel-Sicherung.");
    case Code::cryptoFailed:
        return QStringLiteral("Der Hortel konnte nicht sicher verarbeitet werden.");
    case Code::changedVault:
        return QStringLiteral("Der verschlüsselte Hortel wurde außerhalb dieser Sitzung geändert. Bitte erneut "
                              "entsperren; beide Stände bleiben erhalten.");
    case Code::sessionChanged:
        return QStringLiteral("Die Sitzung wurde gesperrt oder gewechselt. Der Vorgang wurde abgebrochen.");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, and
    // gives an empty message.
    return {};
}

} // namespace hortel
