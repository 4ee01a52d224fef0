#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace hortel {

// Where the bookmark of the granted backup folder is kept, among the application's own settings. Implementations are
// shared by their users.
class VaultBookmarkPreferences {
public:
    virtual ~VaultBookmarkPreferences() = default;

    // Absent when no bookmark is stored.
    virtual std::optional<QByteArray> bookmark() const = 0;
    // Absent removes the stored bookmark.
    virtual void setBookmark(const std::optional<QByteArray>& bookmark) = 0;
    // The user's file-sync folder as the same settings name it ("cloudDriveFolder"); absent when they name none.
    virtual std::optional<QString> cloudDriveFolder() const { return std::nullopt; }
};

// Keeps the bookmark in the user's settings: one INI file per suite in the configuration folder.
class LocalVaultBookmarkPreferences : public VaultBookmarkPreferences {
public:
    static constexpr const char* defaultKey = "MorvaneHortel.backupFolderBookmark";

    // An empty suite is the standard suite, named after the application. An empty folder is the user's
    // configuration folder; tests pass their own.
    explicit LocalVaultBookmarkPreferences(const QString& suite = {}, QString key = QString::fromUtf8(defaultKey),
                                           const QString& settingsFolder = {});

    std::optional<QByteArray> bookmark() const override;
    void setBookmark(const std::optional<QByteArray>& bookmark) override;
    std::optional<QString> cloudDriveFolder() const override;

    // The settings file of the suite.
    const QString& settingsFile() const { return settingsFile_; }

private:
    QString settingsFile_;
    QString key_;
};

// Keeps nothing: the demonstration session never stores a folder.
class NoVaultBookmarkPreferences : public VaultBookmarkPreferences {
public:
    std::optional<QByteArray> bookmark() const override { return std::nullopt; }
    void setBookmark(const std::optional<QByteArray>&) override {}
};

} // namespace hortel
