#include "store/VaultStore.h"

#include "foundation/IsoDate.h"
#include "foundation/UuidText.h"
#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"
#include "store/VaultStoreInternals.h"

namespace hortel {
namespace {

// What decoding our own encoding of a validated envelope gives back, without parsing it: the same fields, each
// date as its text reads again (UTC, whole seconds). The encoding has refused any date without such a text.
VaultEnvelope asDecoded(VaultEnvelope envelope) {
    const auto reread = [](const std::optional<QDateTime>& date) -> std::optional<QDateTime> {
        if (!date)
            return std::nullopt;
        return isodate::wholeSeconds(*date);
    };
    envelope.setExportedAt(reread(envelope.exportedAt()));
    envelope.setModifiedAt(reread(envelope.modifiedAt()));
    return envelope;
}

// Bytes handed in from outside are decoded as they are: a later commit takes its key material from the result,
// so it must not rest on the caller's word that they encode the envelope.
std::optional<VaultEnvelope> decodedOrNothing(const QByteArray& bytes) {
    try {
        return VaultEnvelopeValidation::decode(bytes);
    } catch (const HortelError&) {
        return std::nullopt;
    }
}

} // namespace

QByteArray VaultStore::prettyEncoded(const VaultEnvelope& envelope) {
    return envelope.toPrettyJson();
}

void VaultStore::writeEncrypted(const QByteArray& bytes, const QString& path) {
    atStage(QStringLiteral("Verschlüsselte Datei schreiben"), path, [&] { files_.write(bytes, path); });
}

VaultStore::VaultFileContent VaultStore::vaultFileContent(const VaultEnvelope& envelope,
                                                          const std::optional<QByteArray>& sourceData) {
    VaultEnvelopeValidation::validate(envelope);
    VaultFileContent content;
    content.bytes = sourceData ? *sourceData : prettyEncoded(envelope);
    if (content.bytes.size() > VaultEnvelopeValidation::maximumFileBytes)
        throw HortelError::invalidBackup();
    content.decoded = sourceData ? decodedOrNothing(*sourceData) : asDecoded(envelope);
    return content;
}

void VaultStore::persist(const VaultEnvelope& envelope, const std::optional<QByteArray>& expectedLocalData,
                         bool explicitRestore, const std::optional<QByteArray>& sourceData, bool publishCloudBackup,
                         const std::optional<QUuid>& expectedSessionID) {
    persist(vaultFileContent(envelope, sourceData), expectedLocalData, explicitRestore, publishCloudBackup,
            expectedSessionID);
}

void VaultStore::persist(const VaultFileContent& content, const std::optional<QByteArray>& expectedLocalData,
                         bool explicitRestore, bool publishCloudBackup, const std::optional<QUuid>& expectedSessionID) {
    const QUuid expectedSession = expectedSessionID.value_or(sessionID_);
    const auto requireSession = [&] {
        if (sessionID_ != expectedSession)
            throw HortelError::sessionChanged();
    };
    const QByteArray& bytes = content.bytes;

    const QString directory = storeinternal::parentDirectory(vaultURL_);
    atStage(QStringLiteral("Speichern: lokalen Ordner vorbereiten"), directory,
            [&] { files_.createDirectory(directory); });

    std::optional<QByteArray> predecessor;
    {
        // Another copy of the application must not pass the comparison between our read and our write.
        const QString stage = QStringLiteral("Speichern: lokalen Vorgänger lesen");
        const std::unique_ptr<VaultFileLock> lock =
            atStage(stage, vaultURL_, [&] { return files_.lock(vaultURL_, LockWait::waiting); });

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
    authenticatedEnvelope_ = content.decoded;

    if (publishCloudBackup) {
        try {
            setBackupStatus(writeAutomaticBackup(bytes, predecessor, expectedSession));
        } catch (...) {
            setBackupStatus(backupFailureMessage(std::current_exception()));
        }
    }
}

} // namespace hortel
