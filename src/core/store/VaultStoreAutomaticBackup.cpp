#include "store/VaultStore.h"

#include "files/PlatformFileError.h"
#include "foundation/UuidText.h"
#include "model/HortelError.h"
#include "store/VaultStoreInternals.h"

#include <cerrno>

namespace hortel {

namespace {

enum class BackupResult {
    // The current copy already held the bytes; nothing was written.
    alreadyCurrent,
    // A snapshot was written and the current copy holds the new bytes.
    created,
    // A snapshot was written; the current copy holds content from elsewhere and was left alone.
    conflict,
};

const QString cloudConflictStatus = QStringLiteral(
    "iCloud-Konflikt: Lokaler Hortel und abweichende iCloud-Datei bleiben erhalten. Neue Änderungen werden separat "
    "verschlüsselt gesichert. Übernahme nur über „Sicherung einspielen“ mit Master-Passwort.");

// Fixed width and digits only, so snapshot names sort by time whatever the user's locale.
QString formattedBackupName(const QDateTime& now) {
    return now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
}

QString formattedBackupTime(const QDateTime& now) {
    return now.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString backupMessage(BackupResult result, const QDateTime& now) {
    switch (result) {
    case BackupResult::alreadyCurrent:
        return QStringLiteral("iCloud-Sicherung geprüft und bereits aktuell.");
    case BackupResult::created:
        return QStringLiteral("iCloud-Sicherung zuletzt erstellt: ") + formattedBackupTime(now);
    case BackupResult::conflict:
        break;
    }
    return cloudConflictStatus;
}

} // namespace

QString VaultStore::writeAutomaticBackup(const QByteArray& bytes, const std::optional<QByteArray>& replacing,
                                         const QUuid& expectedSessionID) {
    // A time-out check may lock the store between any two file steps.
    const auto requireSession = [this, expectedSessionID] {
        checkSessionTimeout();
        if (sessionID_ != expectedSessionID)
            throw HortelError::sessionChanged();
    };

    requireSession();
    const BackupResult result = withBackupScope([&] {
        requireSession();
        const QString directory = backupDirectory_;
        const QString cloudURL = this->cloudURL();

        const std::optional<QByteArray> current =
            readIfPresent(cloudURL, QStringLiteral("Sicherung: aktuelle iCloud-Datei lesen"));
        requireSession();
        if (current == bytes)
            return BackupResult::alreadyCurrent;

        atStage(QStringLiteral("Sicherung: Ordner vorbereiten"), directory, [&] { files_.createDirectory(directory); });
        requireSession();

        const QString snapshot = directory + QLatin1Char('/') + product_.legacyNames().snapshotPrefix +
                                 formattedBackupName(clock_->now()) + QLatin1Char('-') +
                                 uuidText(QUuid::createUuid()).left(8) + QStringLiteral(".json");
        writeEncrypted(bytes, snapshot);
        requireSession();

        // The current copy only moves forward along our own line of writes: replaced while it is missing or still
        // holds what this write replaced locally, left alone when another machine changed it.
        BackupResult outcome = BackupResult::conflict;
        atStage(QStringLiteral("Sicherung: iCloud-Datei koordiniert schreiben"), cloudURL, [&] {
            bool ran = false;
            files_.coordinator->writing(cloudURL, [&](const QString& coordinated) {
                ran = true;
                requireSession();
                const std::optional<QByteArray> predecessor =
                    readIfPresent(coordinated, QStringLiteral("Sicherung: koordinierten Vorgänger lesen"), true);
                requireSession();
                if (predecessor == bytes) {
                    outcome = BackupResult::created;
                } else if (!predecessor || predecessor == replacing) {
                    writeEncrypted(bytes, coordinated);
                    outcome = BackupResult::created;
                }
            });
            if (!ran)
                throw PlatformFileError(EIO, cloudURL, QStringLiteral("coordinate"));
        });
        requireSession();
        return outcome;
    });
    return backupMessage(result, clock_->now());
}

QString VaultStore::backupFailureMessage(const std::exception_ptr& error) const {
    return QStringLiteral("iCloud-Sicherung fehlgeschlagen im Ordner „") + storeinternal::folderName(backupDirectory_) +
           QStringLiteral("“: ") + errorText(error) + QStringLiteral(" Der lokale Hortel bleibt erhalten.");
}

} // namespace hortel
