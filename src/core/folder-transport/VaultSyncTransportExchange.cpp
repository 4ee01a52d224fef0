// One exchange: publish the outbox into the vault's folder, list it, and return a bounded batch of files.

#include "folder-transport/VaultSyncTransport.h"

#include "files/VaultAccessFailure.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncError.h"

#include <QHash>

#include <cerrno>
#include <sys/stat.h>

namespace hortel {

namespace {

const QString commitExtension = QStringLiteral(".commit");
// A commit's name begins with its lower-case UUID.
constexpr qsizetype commitIdLength = 36;

// A listed name that is no sync file's stops every exchange until it is removed: the error names it.
QString canonicalNameOf(const QString& name) {
    return checkingSyncFile(name, [&] { return SyncCommitCodec::canonicalName(name); });
}

} // namespace

SyncExchangeResult VaultSyncTransport::exchangeWithAccess(const SyncExchangeRequest& request, SyncFolderRoot& root) {
    const SyncCancellationPtr& token = request.access.cancellation();
    const VaultLegacyNames& names = request.access.legacyNames();
    const QString vaultDirectory = root.child(names.syncDirectory) + QLatin1Char('/') + request.vaultID;
    const QString currentPath = root.child(names.current);
    SyncExchangeResult result;

    const auto checkVaultDirectory = [&] {
        reportingSystemErrors(QStringLiteral("Synchronisation: Unterordner prüfen"), vaultDirectory,
                              [&] { root.verifyDescendant(vaultDirectory, SyncFolderRoot::Kind::directory); });
    };
    checkVaultDirectory();
    if (!request.pending.isEmpty()) {
        token->check();
        reportingSystemErrors(QStringLiteral("Synchronisation: Ordner anlegen"), vaultDirectory,
                              [&] { root.createDirectories(vaultDirectory); });
        token->check();
        checkVaultDirectory();
    }

    // Files this exchange wrote itself are not read back.
    QHash<QString, QByteArray> published;
    for (const SyncPendingFile& file : request.pending) {
        const QString destination = vaultDirectory + QLatin1Char('/') + file.name;
        if (publish(file, destination, root, token))
            published.insert(destination, file.bytes);
        result.acknowledged.insert(file.name);
    }

    const QStringList listed = children(vaultDirectory, root, vaultDirectoryLimit, token);

    // Two commits with one id and different contents stay in conflict for as long as both are there.
    QHash<QString, QString> commitNames;
    for (const QString& path : listed) {
        const QString name = nameOf(path);
        if (!name.endsWith(commitExtension))
            continue;
        const QString canonical = canonicalNameOf(name);
        const QString id = canonical.left(commitIdLength);
        const auto known = commitNames.constFind(id);
        if (known != commitNames.cend() && *known != canonical)
            throw VaultSyncError::immutableConflict();
        commitNames.insert(id, canonical);
    }

    QStringList fresh;
    QStringList known;
    for (const QString& path : listed) {
        // Anything that is not a sync file fails here as invalid.
        const QString canonical = canonicalNameOf(nameOf(path));
        (request.known.contains(canonical) ? known : fresh).append(path);
    }

    // Known files are read again a window at a time, each exchange going on where the last one stopped.
    const qsizetype offset = known.isEmpty() ? 0 : verificationOffsets_.value(vaultDirectory, 0) % known.size();
    QStringList order = fresh;
    order.append(known.mid(offset));
    order.append(known.mid(0, offset));

    qint64 total = 0;
    qsizetype knownRead = 0;
    QSet<QString> delivered;
    for (const QString& path : std::as_const(order)) {
        if (result.files.size() >= exchangeFileLimit || total >= readBudgetBytes)
            break;
        token->check();
        std::optional<QByteArray> bytes;
        if (const auto own = published.constFind(path); own != published.cend()) {
            const std::optional<mode_t> type =
                reportingSystemErrors(QStringLiteral("Synchronisation: reguläre Datei prüfen"), path, [&] {
                    root.verifyDescendant(path, SyncFolderRoot::Kind::regularFile);
                    return root.typeOf(path);
                });
            if (type && *type != S_IFREG)
                throw VaultSyncError::invalid().inFile(nameOf(path));
            if (type)
                bytes = *own;
        }
        if (!bytes) {
            bytes = read(path, root, token);
            // Gone since the listing: the next exchange lists again.
            if (!bytes)
                throw VaultSyncError::invalid();
        }
        token->check();
        const QString name = nameOf(path);
        checkingSyncFile(name, [&] { SyncCommitCodec::validateName(SyncPendingFile{name, *bytes}); });
        total += bytes->size();
        if (total > exchangeTotalLimitBytes)
            throw VaultSyncError::limit();
        const QString canonical = SyncCommitCodec::canonicalName(name);
        if (request.known.contains(canonical))
            ++knownRead;
        delivered.insert(canonical);
        result.files.append(SyncPendingFile{canonical, *bytes});
    }
    verificationOffsets_.insert(vaultDirectory, offset + knownRead);

    for (const QString& path : std::as_const(fresh)) {
        if (!delivered.contains(SyncCommitCodec::canonicalName(nameOf(path)))) {
            result.more = true;
            break;
        }
    }
    token->check();

    // The current file is best effort: a time-out on it cancels only its own token and becomes a warning.
    {
        const SyncCancellation::Link link(token, SyncCancellation::make());
        const SyncCancellationPtr& child = link.child();
        try {
            result.legacyCurrent = read(currentPath, root, child);
            if (!result.legacyCurrent) {
                const SyncPendingFile* bootstrap = nullptr;
                for (const QList<SyncPendingFile>* files :
                     std::initializer_list<const QList<SyncPendingFile>*>{&request.pending, &result.files}) {
                    for (const SyncPendingFile& file : *files) {
                        if (!bootstrap && file.name.startsWith(bootstrapPrefix))
                            bootstrap = &file;
                    }
                }
                if (bootstrap) {
                    try {
                        (void)publish(*bootstrap, currentPath, root, child);
                        result.legacyCurrent = bootstrap->bytes;
                    } catch (const VaultSyncError& error) {
                        // Another device put a different current file there meanwhile.
                        if (error.code() != VaultSyncError::Code::immutableConflict)
                            throw;
                        result.legacyCurrent = read(currentPath, root, child);
                    }
                }
            }
            child->check();
        } catch (const std::exception&) {
            token->check();
            result.legacyCurrent = std::nullopt;
            result.legacyWarning = warningOf(std::current_exception());
        }
    }
    token->check();
    return result;
}

} // namespace hortel
