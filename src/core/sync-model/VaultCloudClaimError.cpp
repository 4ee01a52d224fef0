/*
 * Gives each claim-ending code its user-facing message; a value outside the two cases gets empty
 * text.
 */
#include "sync-model/VaultCloudClaimError.h"

namespace hortel {

QString VaultCloudClaimError::message() const {
    switch (code_) {
    case Code::cancelled:
        return QStringLiteral("Provider-Zugriff abgebrochen; der lokale Hortel bleibt gespeichert.");
    case Code::timedOut:
        return QStringLiteral("iCloud-Zugriff dauert zu lange; Abbruch angefordert. Lokal gespeicherte Daten und "
                              "ausstehende Übertragung bleiben erhalten.");
    }
    return {};
}

} // namespace hortel
