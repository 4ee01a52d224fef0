#pragma once

#include "config/VaultProductConfiguration.h"
#include "config/VaultProductConfigurationError.h"
#include "files/PlatformFileError.h"
#include "foundation/Json.h"
#include "sync-model/VaultSyncBackendError.h"

#include <QJsonArray>

#include <functional>
#include <string>

namespace hortel::testing {

// Names the outcome of a call, so that tables can say which error a row must raise.
inline std::string outcomeOf(const std::function<void()>& call) {
    try {
        call();
        return "ok";
    } catch (const VaultProductConfigurationError& error) {
        switch (error.code()) {
        case VaultProductConfigurationError::Code::invalid:
            return "invalid";
        case VaultProductConfigurationError::Code::missingManifest:
            return "missingManifest";
        case VaultProductConfigurationError::Code::identityMismatch:
            return "identityMismatch";
        }
    } catch (const VaultSyncBackendError& error) {
        return error == VaultSyncBackendError::invalidConfiguration() ? "invalidConfiguration" : "backend";
    } catch (const json::DecodeError&) {
        return "decode";
    } catch (const PlatformFileError&) {
        return "file";
    }
    return "unknown";
}

// The JSON of a valid configuration in mode "product" (or "isolatedDemo") whose names all follow from the bundle
// and team identifiers, with a logo asset, a CloudKit backend and a download page.
inline QJsonObject productJson(const QString& bundle = QStringLiteral("org.example.vault"),
                               const QString& team = QStringLiteral("ABCDE12345")) {
    const bool starter = bundle.endsWith(QLatin1String(".starter"));
    return QJsonObject{
        {"schemaVersion", 1},
        {"mode", "product"},
        {"branding", QJsonObject{{"displayName", "Beispiel Tresor"},
                                 {"shortName", "Beispiel"},
                                 {"logoSymbol", "B"},
                                 {"logoAsset", "logo.png"},
                                 {"accent", "356AC3"},
                                 {"lightAccent", "6C9CE8"},
                                 {"darkAccent", "20447F"}}},
        {"bundleIdentifier", bundle},
        {"teamIdentifier", team},
        {"storageNamespace", bundle},
        {"preferencesSuite", bundle},
        {"bookmarkKey", bundle + ".backupFolderBookmark"},
        {"biometricService", bundle + ".biometric.v1"},
        {"keychainAccessGroup", team + "." + bundle},
        {"legacyDirectoryComponents", QJsonArray{bundle, "backups"}},
        {"legacyNames", VaultLegacyNames::namespaced(bundle).toJson()},
        {"cloudKit", QJsonObject{{"teamIdentifier", team},
                                 {"bundleIdentifier", bundle},
                                 {"containerIdentifier", "iCloud." + bundle},
                                 {"environment", "production"},
                                 {"zoneName", starter ? "VaultCipherStarterJournalV1" : "VaultCipherJournalV1"},
                                 {"schemaVersion", 1}}},
        {"version", "1.0.0"},
        {"artifactName", "Beispiel-Tresor-1.0.0.zip"},
        {"downloadPage", "https://example.org/tresor"},
        {"updateMode", "manual"},
    };
}

// Passed to with() to remove a member.
inline const QJsonValue absent = QJsonValue(QJsonValue::Undefined);

// Sets a member at a path such as "branding.accent"; an undefined value removes it.
inline QJsonObject with(QJsonObject object, const QString& path, const QJsonValue& value) {
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString head = path.left(dot);
        object.insert(head, with(object.value(head).toObject(), path.mid(dot + 1), value));
    } else if (value.isUndefined()) {
        object.remove(path);
    } else {
        object.insert(path, value);
    }
    return object;
}

inline std::string readOutcome(const QJsonObject& object) {
    return outcomeOf([&] { VaultProductConfiguration::fromJson(object); });
}

} // namespace hortel::testing
