/*
 * Holds the two sets of outside names: a fixed built-in set and one derived from a namespace, plus
 * a JSON round trip and comparison. toJson and fromJson use the same five keys, so a written set
 * reads back equal, and equality compares each field canonically rather than byte for byte.
 */
#include "config/VaultLegacyNames.h"

#include "foundation/Json.h"
#include "model/TextEquality.h"

namespace hortel {

const VaultLegacyNames& VaultLegacyNames::morvane() {
    // Built once on first call; the returned reference stays valid.
    static const VaultLegacyNames names{
        QStringLiteral("Morvane-Hortel-aktuell.json"),
        QStringLiteral("Morvane-Hortel-Sync"),
        QStringLiteral("Morvane-Hortel-Sicherung.json"),
        QStringLiteral("Morvane-Hortel-Rettung-"),
        QStringLiteral("Morvane-Hortel-"),
    };
    return names;
}

VaultLegacyNames VaultLegacyNames::namespaced(const QString& name) {
    // Fields in struct order; e.g. "com.example.app" gives "com.example.app.current.json",
    // "com.example.app.sync", "com.example.app.backup.json", and the prefixes
    // "com.example.app.rescue-" and "com.example.app.snapshot-".
    return {name + QStringLiteral(".current.json"), name + QStringLiteral(".sync"),
            name + QStringLiteral(".backup.json"), name + QStringLiteral(".rescue-"),
            name + QStringLiteral(".snapshot-")};
}

QJsonObject VaultLegacyNames::toJson() const {
    return QJsonObject{
        {QStringLiteral("current"), current},
        {QStringLiteral("syncDirectory"), syncDirectory},
        {QStringLiteral("exportFile"), exportFile},
        {QStringLiteral("rescuePrefix"), rescuePrefix},
        {QStringLiteral("snapshotPrefix"), snapshotPrefix},
    };
}

VaultLegacyNames VaultLegacyNames::fromJson(const QJsonObject& object) {
    // Braced initialisers run left to right, so the first missing or non-string key in struct
    // order is the one that throws.
    return {json::requireString(object, QStringLiteral("current")),
            json::requireString(object, QStringLiteral("syncDirectory")),
            json::requireString(object, QStringLiteral("exportFile")),
            json::requireString(object, QStringLiteral("rescuePrefix")),
            json::requireString(object, QStringLiteral("snapshotPrefix"))};
}

bool operator==(const VaultLegacyNames& a, const VaultLegacyNames& b) {
    return canonicallyEqual(a.current, b.current) && canonicallyEqual(a.syncDirectory, b.syncDirectory) &&
           canonicallyEqual(a.exportFile, b.exportFile) && canonicallyEqual(a.rescuePrefix, b.rescuePrefix) &&
           canonicallyEqual(a.snapshotPrefix, b.snapshotPrefix);
}

} // namespace hortel
