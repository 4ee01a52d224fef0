/*
 * Keeps the bookmark and reads the file-sync folder in one INI file whose path is fixed at
 * construction from the suite and the settings folder. Each accessor opens its own QSettings on
 * that file, so the object caches nothing itself, and setBookmark syncs before it returns.
 */
#include "files/VaultBookmarkPreferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace hortel {

namespace {

// Falls back to a fixed suite name when the application has set none, so the file is never named
// ".ini" alone.
QString standardSuite() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Hortel") : name;
}

} // namespace

LocalVaultBookmarkPreferences::LocalVaultBookmarkPreferences(const QString& suite, QString key,
                                                             const QString& settingsFolder)
    : key_(std::move(key)) {
    const QString folder = settingsFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                               : settingsFolder;
    settingsFile_ = QDir(folder).filePath((suite.isEmpty() ? standardSuite() : suite) + QStringLiteral(".ini"));
}

std::optional<QByteArray> LocalVaultBookmarkPreferences::bookmark() const {
    // A fresh QSettings per access: Qt shares one cache per file across instances and threads.
    const QSettings settings(settingsFile_, QSettings::IniFormat);
    // A missing key gives an invalid QVariant, which fails the type test below.
    const QVariant value = settings.value(key_);
    // Any stored value that is not a byte array counts as no bookmark rather than being converted.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

std::optional<QString> LocalVaultBookmarkPreferences::cloudDriveFolder() const {
    const QSettings settings(settingsFile_, QSettings::IniFormat);
    const QVariant value = settings.value(QStringLiteral("cloudDriveFolder"));
    // An empty string counts the same as an unset folder.
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

void LocalVaultBookmarkPreferences::setBookmark(const std::optional<QByteArray>& bookmark) {
    QSettings settings(settingsFile_, QSettings::IniFormat);
    if (bookmark)
        settings.setValue(key_, *bookmark);
    else
        settings.remove(key_);
    // Writes at once, so a QSettings opened afterwards on the same file reads the change.
    settings.sync();
}

} // namespace hortel
