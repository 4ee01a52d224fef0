/*
 * Builds the printout text. kindLabels names the first two fields per entry kind, entryText
 * renders one entry as labelled lines, and entryBlocks joins entries with blank lines. string
 * assembles the title, folder sections, unfiled and orphaned entries. A set of printed folder IDs
 * prevents repeats and marks which entries point at a missing folder.
 */
#include "print/VaultPrintFormatter.h"

#include "foundation/IsoDate.h"

#include <QSet>
#include <QStringList>

namespace hortel::VaultPrintFormatter {

namespace {

struct KindLabels {
    QString first;
    QString second;
};

KindLabels kindLabels(EntryKind kind) {
    switch (kind) {
    case EntryKind::login:
        return {QStringLiteral("Benutzername"), QStringLiteral("Passwort")};
    case EntryKind::secret:
        return {QStringLiteral("Bezeichnung"), QStringLiteral("API-Schlüssel / Geheimnis")};
    case EntryKind::bankAccount:
        return {QStringLiteral("Onlinebanking-Login"), QStringLiteral("Onlinebanking-Passwort")};
    }
    // The three cases cover every handled kind; any other value reaching here is undefined
    // behaviour.
    Q_UNREACHABLE();
}

QString dateText(const QDateTime& date) {
    // A stored date always has a text; a date outside the writable years is still printed rather than lost.
    if (isodate::writable(date))
        return isodate::format(date);
    // Fallback: the UTC ISO form, so the date still appears.
    return date.toUTC().toString(Qt::ISODate);
}

QString entryText(const VaultEntry& entry) {
    const KindLabels labels = kindLabels(entry.kind);
    QStringList lines{
        QStringLiteral("Titel: ") + entry.title,
        QStringLiteral("Art: ") + label(entry.kind),
        labels.first + QStringLiteral(": ") + entry.username,
        labels.second + QStringLiteral(": ") + entry.password,
    };
    if (!entry.secondSecret.isEmpty())
        lines << QStringLiteral("Zweites Geheimnis: ") + entry.secondSecret;
    lines << QStringLiteral("URL: ") + entry.url;
    const bool bank = entry.kind == EntryKind::bankAccount;
    const std::pair<const char*, const QString*> bankLines[] = {
        {"Kontoinhaber", &entry.accountHolder},
        {"Bankname", &entry.bankName},
        {"IBAN", &entry.iban},
        {"BIC", &entry.bic},
    };
    for (const auto& [name, value] : bankLines) {
        // Bank entries always get all four lines, even empty ones; other kinds show only filled
        // values. Example: a login with only an IBAN set prints "IBAN: …" and no other bank lines.
        if (bank || !value->isEmpty())
            lines << QString::fromUtf8(name) + QStringLiteral(": ") + *value;
    }
    lines << QStringLiteral("Notizen / Signatur:\n") + entry.notes;
    lines << QStringLiteral("Geändert: ") + dateText(entry.updatedAt);
    return lines.join(QLatin1Char('\n'));
}

QString entryBlocks(const QList<const VaultEntry*>& entries) {
    QStringList blocks;
    blocks.reserve(entries.size());
    for (const VaultEntry* entry : entries)
        blocks << entryText(*entry);
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace

QString string(const VaultPayload& payload, const VaultProductConfiguration::Branding& branding) {
    QStringList sections{branding.displayName + QStringLiteral(" – Gesamtausdruck")};

    QSet<QUuid> printed;
    for (const Folder& folder : payload.folders) {
        QList<const VaultEntry*> entries;
        // A folder whose ID was already printed keeps its heading but reads "Keine Einträge.".
        // Example: two folders sharing one ID print their entries once, under the first.
        if (!printed.contains(folder.id)) {
            for (const VaultEntry& entry : payload.entries) {
                if (entry.folderID == folder.id)
                    entries << &entry;
            }
        }
        const QString body = entries.isEmpty() ? QStringLiteral("Keine Einträge.") : entryBlocks(entries);
        sections << QStringLiteral("Ordner: ") + folder.name + QLatin1Char('\n') + body;
        printed.insert(folder.id);
    }

    QList<const VaultEntry*> unfiled;
    QList<const VaultEntry*> orphaned;
    for (const VaultEntry& entry : payload.entries) {
        // Entries with no folder ID are unfiled; those whose ID matched no folder above are
        // orphaned.
        if (!entry.folderID)
            unfiled << &entry;
        else if (!printed.contains(*entry.folderID))
            orphaned << &entry;
    }
    if (!unfiled.isEmpty())
        sections << QStringLiteral("Ohne Ordner\n") + entryBlocks(unfiled);
    if (!orphaned.isEmpty())
        sections << QStringLiteral("Nicht mehr vorhandener Ordner\n") + entryBlocks(orphaned);
    // Empty vault: this note follows any folder sections, each of which reads "Keine Einträge.".
    if (payload.entries.isEmpty())
        sections << QStringLiteral("Der Hortel enthält keine Einträge.");
    return sections.join(QStringLiteral("\n\n"));
}

} // namespace hortel::VaultPrintFormatter
