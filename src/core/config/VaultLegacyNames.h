#pragma once

#include <QJsonObject>
#include <QString>

namespace hortel {

// The names written outside the private storage folder: the whole-vault copy and the sync directory in the
// backup and sync folder, the proposed export file name and the prefixes of rescue and snapshot copies.
struct VaultLegacyNames {
    QString current;
    QString syncDirectory;
    QString exportFile;
    QString rescuePrefix;
    QString snapshotPrefix;

    // The maker's full product's German names.
    static const VaultLegacyNames& morvane();
    // Every other product: the namespace (its bundle identifier) followed by fixed suffixes. Not checked.
    static VaultLegacyNames namespaced(const QString& name);

    QJsonObject toJson() const;
    // All five keys required; others ignored. Throws json::DecodeError.
    static VaultLegacyNames fromJson(const QJsonObject& object);

    // Canonically equivalent names are equal.
    friend bool operator==(const VaultLegacyNames& a, const VaultLegacyNames& b);
};

} // namespace hortel
