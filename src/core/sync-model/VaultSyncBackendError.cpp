/*
 * Maps each backend error code to its user-facing message in German.
 */
#include "sync-model/VaultSyncBackendError.h"

namespace hortel {

QString VaultSyncBackendError::message() const {
    // The switch has no default case, so a compiler can warn when a new code is added without a
    // message.
    switch (code_) {
    case Code::unconfigured:
        return QStringLiteral(
            "Direkter iCloud-Abgleich ist noch nicht konfiguriert. Der lokale Hortel bleibt verfügbar.");
    case Code::invalidConfiguration:
        return QStringLiteral("Die CloudKit-Konfiguration ist nicht gültig; lokale Daten bleiben erhalten.");
    case Code::accountUnavailable:
        return QStringLiteral("Das iCloud-Konto ist nicht bestätigt; kein Upload und kein Zurücksetzen.");
    case Code::accountChanged:
        return QStringLiteral("Das iCloud-Konto oder die Backendzuordnung hat sich geändert. Keine automatische "
                              "Übertragung in ein anderes Konto.");
    case Code::foreignVault:
        return QStringLiteral("Im gewählten iCloud-Backend liegt ein anderer Hortel. Beide Stände bleiben "
                              "erhalten; keine automatische Übernahme.");
    case Code::unsupported:
        return QStringLiteral("Dieser Zugriff gehört nicht zum gewählten Synchronisationsbackend.");
    case Code::migrationRequired:
        return QStringLiteral("Direkten iCloud-Abgleich zuerst ausdrücklich für diesen lokalen Hortel aktivieren.");
    }
    // This line is reached only for a value outside the enumerators, such as Code(7), and then
    // yields an empty text.
    return {};
}

} // namespace hortel
