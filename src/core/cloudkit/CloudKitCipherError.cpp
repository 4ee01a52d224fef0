/*
 * Maps each error code to its message text. bounds, accountUnavailable, accountChanged, cancelled
 * and missingHistory each have a text of their own. Every other code falls through to one general
 * text saying the encrypted exchange could not finish and local data stay.
 */
#include "cloudkit/CloudKitCipherError.h"

namespace hortel {

QString CloudKitCipherError::message() const {
    switch (code_) {
    case Code::bounds:
        return QStringLiteral("Die verschlüsselten Cloud-Daten überschreiten die begrenzte Übertragungsgröße.");
    case Code::accountUnavailable:
        return QStringLiteral(
            "Das iCloud-Konto ist vorübergehend nicht verfügbar; lokal gespeicherte Daten bleiben erhalten.");
    case Code::accountChanged:
        return QStringLiteral("Die iCloud-Kontozuordnung hat sich geändert. Kein Upload ohne bestätigte Zuordnung.");
    case Code::cancelled:
        return QStringLiteral(
            "CloudKit-Abgleich abgebrochen; lokale Daten und ausstehende Übertragung bleiben erhalten.");
    case Code::missingHistory:
        return QStringLiteral("Die unveränderliche iCloud-Historie meldet eine unerwartete Löschung. Kein Abgleich "
                              "bestätigt; lokale Daten und ausstehende Übertragungen bleiben erhalten.");
    // The remaining codes are listed instead of a default label, so the switch names every case,
    // and they all break to the shared text below.
    case Code::invalidRecord:
    case Code::tokenExpired:
    case Code::zoneMissing:
    case Code::recordExists:
    case Code::partialFailure:
    case Code::unavailable:
    case Code::recordMissing:
    case Code::nonAtomicZone:
        break;
    }
    return QStringLiteral("Der verschlüsselte CloudKit-Abgleich konnte nicht sicher abgeschlossen werden. Lokale "
                          "Daten bleiben erhalten.");
}

} // namespace hortel
