/*
 * Chooses an entry card's subtitle text and kind colour from an entry's kind and fields.
 */
#include "views/EntryCard.h"

#include "views/ViewColors.h"

#include <QStringList>

namespace hortel {

QString entryCardSubtitle(const VaultEntry& entry) {
    switch (entry.kind) {
    case EntryKind::login:
        if (!entry.username.isEmpty())
            return entry.username;
        // A login shows its username, then its URL, then a fixed note when both are empty.
        return entry.url.isEmpty() ? QStringLiteral("Kein Benutzername hinterlegt") : entry.url;
    case EntryKind::secret:
        return entry.username.isEmpty() ? QStringLiteral("Schlüssel / Signatur") : entry.username;
    case EntryKind::bankAccount: {
        QStringList parts;
        for (const QString& part : {entry.bankName, entry.accountHolder})
            if (!part.isEmpty())
                parts << part;
        // Only the non-empty parts are joined with a middle dot; with both empty the subtitle is
        // empty.
        return parts.join(QStringLiteral(" \u00B7 "));
    }
    }
    // Reached only by a kind outside the enum.
    return {};
}

QColor entryKindColor(EntryKind kind) {
    return kind == EntryKind::secret ? standardIndigo() : standardOrange();
}

} // namespace hortel
