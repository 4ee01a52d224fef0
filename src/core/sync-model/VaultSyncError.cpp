/*
 * Builds the messages for VaultSyncError: the kind's German text, followed by the affected file's
 * name when one is attached.
 */
#include "sync-model/VaultSyncError.h"

namespace hortel {

// Copies only the code into a new error and sets the name; the original is left unchanged. A name
// attached earlier is replaced.
VaultSyncError VaultSyncError::inFile(QString name) const {
    VaultSyncError named(code_);
    named.file_ = std::move(name);
    return named;
}

QString VaultSyncError::message() const {
    const QString text = kindText();
    // For example, a limit error with file "a.json" reads as the limit text, then the sentence
    // naming „a.json“.
    return file_ ? text + QStringLiteral(" Betroffene Datei: „") + *file_ + QStringLiteral("“.") : text;
}

QString VaultSyncError::kindText() const {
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
    // Reached only for a value outside the four enumerators; the message is then empty.
    return {};
}

} // namespace hortel
