#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace hortel {

// What the configuration loader needs of the running application: its identifier and its named resources.
// The application backs it with its Qt resources and compiled identifier; tests with a folder or a map.
class VaultBundle {
public:
    enum class ResourceKind { missing, regularFile, directory, other };

    virtual ~VaultBundle() = default;

    // Absent when the application has none.
    virtual std::optional<QString> bundleIdentifier() const = 0;
    virtual ResourceKind resourceKind(const QString& name) const = 0;
    // At most maxBytes from the start of the named resource, fewer at its end. Anything but a regular file, and
    // every failure to open or read, throws PlatformFileError.
    virtual QByteArray readResource(const QString& name, qint64 maxBytes) const = 0;
};

// Resources are the files directly inside one folder: a real folder or a Qt resource folder such as ":/config".
class VaultFolderBundle : public VaultBundle {
public:
    VaultFolderBundle(QString folder, std::optional<QString> bundleIdentifier);

    std::optional<QString> bundleIdentifier() const override { return bundleIdentifier_; }
    ResourceKind resourceKind(const QString& name) const override;
    QByteArray readResource(const QString& name, qint64 maxBytes) const override;

private:
    // Empty for a name that is not a plain file name.
    QString pathOf(const QString& name) const;

    QString folder_;
    std::optional<QString> bundleIdentifier_;
};

} // namespace hortel
