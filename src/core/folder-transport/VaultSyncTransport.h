#pragma once

#include "files/VaultBookmarkAccess.h"
#include "files/VaultFileAccess.h"
#include "folder-transport/SyncFolderRoot.h"
#include "folder-transport/VaultCloudCoordinator.h"
#include "scheduling/VaultBackgroundExecutor.h"
#include "sync-model/VaultSyncTransporting.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace hortel {

// Synchronisation through a folder the user chose and some file-sync tool keeps in step between machines.
// Sync files are published write-once under names that carry their digest and are never overwritten, renamed
// over or deleted; every read and write of a file runs under the cloud coordinator's deadline. All file work
// of one transport runs one job at a time on its own queue; only the request's token stops a job early. An error
// the system reports reaches the caller as a VaultAccessFailure naming the step and its target.
//
// The folder's layout below the root: the `current` file (a whole envelope), and `syncDirectory`/<vault id>/
// holding "bootstrap-<digest>.json" and "<uuid>-<digest>.commit" files; names beginning with "." are
// temporaries and never listed.
class VaultSyncTransport final : public VaultSyncTransporting {
public:
    // Without a coordinator: flock claims with the default deadlines when the files use the system's
    // coordinator, else claims over the files' own coordinator. Without a queue: a thread of its own.
    explicit VaultSyncTransport(VaultFileAccess files = VaultFileAccess(),
                                VaultBookmarkAccess bookmarks = VaultBookmarkAccess(),
                                std::shared_ptr<VaultCloudCoordinator> cloudCoordinator = {},
                                std::shared_ptr<VaultBackgroundExecutor> queue = {});

    QCoro::Task<SyncDiscovery> discover(SyncAccessRequest request) override;
    QCoro::Task<SyncExchangeResult> exchange(SyncExchangeRequest request) override;
    QCoro::Task<QByteArray> grant(SyncAccessRequest request) override;

    // Listing limits and budgets.
    static constexpr qsizetype syncDirectoryLimit = 16;
    static constexpr qsizetype vaultDirectoryLimit = 32768;
    static constexpr qsizetype discoveryCandidateLimit = 16;
    static constexpr qint64 readBudgetBytes = 25'165'824;
    static constexpr qsizetype exchangeFileLimit = 64;
    static constexpr qint64 exchangeTotalLimitBytes = 33'554'432;

private:
    // Bootstrap files begin with this.
    static const QString bootstrapPrefix;
    // The last component of a path.
    static QString nameOf(const QString& path);
    // A failure as the store shows it beside a result.
    static QString warningOf(const std::exception_ptr& error);

    // Resolves the request's folder, holds its access scope and checks that it is the folder the store
    // expects, then runs the body on it.
    template <typename Result>
    Result withAccess(const SyncAccessRequest& request, const std::function<Result(SyncFolderRoot&)>& body);
    // A coordinated, bounded read of one file below the root; nothing when it does not exist.
    std::optional<QByteArray> read(const QString& path, const SyncFolderRoot& root,
                                   const SyncCancellationPtr& cancellation) const;
    // The paths of the folder's entries that are not hidden, by name; more than limit fail with limit.
    QStringList children(const QString& directory, const SyncFolderRoot& root, qsizetype limit,
                         const SyncCancellationPtr& cancellation) const;
    // Publishes the bytes under the destination once; true when the coordination acted at the destination.
    bool publish(const SyncPendingFile& file, const QString& destination, const SyncFolderRoot& root,
                 const SyncCancellationPtr& cancellation) const;

    SyncDiscovery discoverWithAccess(const SyncFolderRoot& root, const SyncCancellationPtr& cancellation,
                                     const VaultLegacyNames& names) const;
    SyncExchangeResult exchangeWithAccess(const SyncExchangeRequest& request, SyncFolderRoot& root);
    QByteArray grantWithAccess(const SyncAccessRequest& request, const SyncFolderRoot& root) const;

    VaultFileAccess files_;
    VaultBookmarkAccess bookmarks_;
    std::shared_ptr<VaultCloudCoordinator> cloudCoordinator_;
    // Per vault folder, where the next exchange starts re-reading the files the store knows. Touched only by
    // jobs on the queue.
    QHash<QString, qsizetype> verificationOffsets_;
    // Last, so that it goes first: a queue of its own waits for the running job while everything the job
    // uses is still there.
    std::shared_ptr<VaultBackgroundExecutor> queue_;
};

} // namespace hortel
