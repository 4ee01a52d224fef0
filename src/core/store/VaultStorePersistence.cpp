#include "store/VaultStore.h"

#include "foundation/UuidText.h"
#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"
#include "store/VaultStoreInternals.h"

namespace hortel {

QByteArray VaultStore::prettyEncoded(const VaultEnvelope& envelope) {
    return envelope.toPrettyJson();
}

void VaultStore::writeEncrypted(const QByteArray& bytes, const QString& path) {
    atStage(QStringLiteral("Verschlüsselte Datei schreiben"), path, [&] { files_.write(bytes, path); });
}

void VaultStore::persist(const VaultEnvelope& envelope, const std::optional<QByteArray>& expectedLocalData,
                         bool explicitRestore, const std::optional<QByteArray>& sourceData, bool publishCloudBackup,
                         const std::optional<QUuid>& expectedSessionID) {
    const QUuid expectedSession = expectedSessionID.value_or(sessionID_);
    const auto requireSession = [&] {
        if (sessionID_ != expectedSession)
            throw HortelError::sessionChanged();
    };

    VaultEnvelopeValidation::validate(envelope);
    const QByteArray bytes = sourceData ? *sourceData : prettyEncoded(envelope);
    if (bytes.size() > VaultEnvelopeValidation::maximumFileBytes)
        throw HortelError::invalidBackup();

    const QString directory = storeinternal::parentDirectory(vaultURL_);
    atStage(QStringLiteral("Speichern: lokalen Ordner vorbereiten"), directory,
            [&] { files_.createDirectory(directory); });

    std::optional<QByteArray> predecessor;
    {
        // Another copy of the application must not pass the comparison between our read and our write.
        const QString stage = QStringLiteral("Speichern: lokalen Vorgänger lesen");
        const QString lockPath = vaultfilelock::lockFilePath(vaultURL_);
        const std::unique_ptr<VaultFileLock> lock = atStage(stage, lockPath, [&] { return lockVaultFile_(lockPath); });

        predecessor = readIfPresent(vaultURL_, stage);
        requireSession();
        if (!explicitRestore && predecessor != expectedLocalData)
            throw HortelError::changedVault();

        if (predecessor) {
            const QString rescue = directory + QLatin1Char('/') + product_.legacyNames().rescuePrefix +
                                   uuidText(QUuid::createUuid()) + QStringLiteral(".json");
            writeEncrypted(*predecessor, rescue);
        }
        requireSession();
        writeEncrypted(bytes, vaultURL_);
    }

    if (state_ == State::setup)
        setState(State::locked);
    requireSession();
    authenticatedData_ = bytes;

    if (publishCloudBackup) {
        try {
            setBackupStatus(writeAutomaticBackup(bytes, predecessor, expectedSession));
        } catch (...) {
            setBackupStatus(backupFailureMessage(std::current_exception()));
        }
    }
}

} // namespace hortel
