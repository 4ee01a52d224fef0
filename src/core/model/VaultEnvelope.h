#pragma once

#include "model/CipherText.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace hortel {

// The encrypted vault record: everything is readable without the password except the two boxes. The key
// material (format, salt, iterations, wrapped vault key) is fixed once made; only the payload and the dates
// are ever replaced.
class VaultEnvelope {
public:
    static constexpr qint64 currentFormat = 1;

    VaultEnvelope(qint64 format, QString salt, qint64 iterations, CipherText wrappedVaultKey, CipherText payload,
                  std::optional<QDateTime> exportedAt = std::nullopt,
                  std::optional<QDateTime> modifiedAt = std::nullopt);

    qint64 format() const { return format_; }
    const QString& salt() const { return salt_; }
    qint64 iterations() const { return iterations_; }
    const CipherText& wrappedVaultKey() const { return wrappedVaultKey_; }
    const CipherText& payload() const { return payload_; }
    const std::optional<QDateTime>& exportedAt() const { return exportedAt_; }
    const std::optional<QDateTime>& modifiedAt() const { return modifiedAt_; }

    void setPayload(CipherText payload) { payload_ = std::move(payload); }
    void setExportedAt(std::optional<QDateTime> date) { exportedAt_ = std::move(date); }
    void setModifiedAt(std::optional<QDateTime> date) { modifiedAt_ = std::move(date); }

    // Absent dates are left out, never written as null; a date whose text would not read back is refused with
    // HortelError::invalidBackup by both writers. Write it with json::pretty for vault files and backups, with
    // json::compact for bootstrap files; both keep the keys sorted.
    QJsonObject toJson() const;
    // The bytes of json::pretty(toJson()), written directly: no QJsonDocument round for a box of megabytes.
    QByteArray toPrettyJson() const;
    // Checks the shape only: required members and their types. Unknown members are ignored and null dates
    // read as absent. Throws json::DecodeError; readers go through VaultEnvelopeValidation::decode.
    static VaultEnvelope fromJson(const QJsonObject& object);

private:
    qint64 format_;
    QString salt_;
    qint64 iterations_;
    CipherText wrappedVaultKey_;
    CipherText payload_;
    std::optional<QDateTime> exportedAt_;
    std::optional<QDateTime> modifiedAt_;
};

} // namespace hortel
