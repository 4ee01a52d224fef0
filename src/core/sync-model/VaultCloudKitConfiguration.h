#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace hortel {

// Names one CloudKit backend: signing team and bundle, container, environment, private record zone and the
// record schema version.
struct VaultCloudKitConfiguration {
    enum class Environment { development, production };

    QString teamIdentifier;
    QString bundleIdentifier;
    QString containerIdentifier;
    Environment environment = Environment::production;
    QString zoneName;
    qint64 schemaVersion = 1;

    // Exact, case-sensitive: "Production" is no environment.
    static std::optional<Environment> environmentFromRawValue(const QString& text);
    static QString rawValue(Environment environment);

    // Throws VaultSyncBackendError::invalidConfiguration.
    void validate() const;

    // Reads a backend from bundle information. Nothing when none of the CloudKit keys is present; otherwise all
    // six values must be there with the right types and pass validate(), else invalidConfiguration.
    static std::optional<VaultCloudKitConfiguration> from(const QVariantMap& metadata);

    // Always all six keys.
    QJsonObject toJson() const;
    // All six keys required; others ignored; no validation. Throws json::DecodeError.
    static VaultCloudKitConfiguration fromJson(const QJsonObject& object);

    // Texts compare canonically (composed and decomposed forms are equal), and hash alike.
    friend bool operator==(const VaultCloudKitConfiguration& a, const VaultCloudKitConfiguration& b);
};

size_t qHash(const VaultCloudKitConfiguration& configuration, size_t seed = 0) noexcept;

} // namespace hortel

template <> struct std::hash<hortel::VaultCloudKitConfiguration> {
    size_t operator()(const hortel::VaultCloudKitConfiguration& configuration) const noexcept {
        return hortel::qHash(configuration);
    }
};
