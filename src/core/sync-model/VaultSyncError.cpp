#include "sync-model/VaultSyncError.h"

namespace hortel {

QString VaultSyncError::message() const {
    switch (code_) {
    case Code::invalid:
        return QStringLiteral("Ungültiger oder fremder verschlüsselter Synchronisationsstand.");
    case Code::limit:
        return QStringLiteral("Synchronisationsgrenze erreicht; es wurden keine Daten abgeschnitten.");
    case Code::immutableConflict:
        return QStringLiteral("Eine unveränderliche Synchronisationsdatei hat abweichenden Inhalt. Beide Stände "
                              "bleiben erhalten.");
    case Code::stale:
        return QStringLiteral(
            "Die Sitzung oder der lokale Stand hat sich geändert. Synchronisation wird erneut geprüft.");
    }
    return {};
}

} // namespace hortel
