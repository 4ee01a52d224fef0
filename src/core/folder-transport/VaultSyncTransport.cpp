/*
 * Runs each discover, exchange and grant as one job on a background queue. withAccess resolves the
 * folder from the request's file provider context: a selected path, else a resolved bookmark, else
 * the known path. It keeps the bookmark scope open for the job, checks that a resolved folder is
 * the known one, and opens it as a SyncFolderRoot for the operation's body. Reads go through the
 * cloud coordinator and open the file relative to the root's descriptors. A missing item becomes
 * no value, and other failures are wrapped with a stage text.
 */
#include "folder-transport/VaultSyncTransport.h"

#include "files/PlatformFileError.h"
#include "files/RegularFile.h"
#include "files/SystemVaultFileCoordinator.h"
#include "files/VaultAccessFailure.h"
#include "model/VaultEnvelopeValidation.h"
#include "scheduling/SerialWorkQueue.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultCloudClaimError.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <QDir>

#include <sys/stat.h>

namespace hortel {

namespace {

// Only the system flock coordinator gets interruptible flock claims with the default time-out. Any
// other coordinator is called as it is through immediate claims.
std::shared_ptr<VaultCloudCoordinator> coordinatorFor(const VaultFileAccess& files) {
    if (dynamic_cast<const SystemVaultFileCoordinator*>(files.coordinator.get()))
        return std::make_shared<VaultCloudCoordinator>();
    return VaultCloudCoordinator::immediate(files.coordinator);
}

bool isTimeout(const std::exception& error) {
    const auto* claim = dynamic_cast<const VaultCloudClaimError*>(&error);
    return claim && claim->code() == VaultCloudClaimError::Code::timedOut;
}

// Whether two texts name one folder by their paths alone. Names are compared exactly: on Linux two
// normalisation forms of a name are two folders.
bool samePath(const QString& a, const QString& b) {
    // cleanPath makes "/a/b/" and "/a/./b" equal. Links and letter case are not resolved, so such
    // paths compare unequal and fall through to the identity check.
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// Releases a folder's access scope on every way out of the access.
class Scope {
public:
    // stop runs only when start succeeded, so a failed start is never paired with a stop.
    Scope(const VaultBookmarkAccess& bookmarks, QString path, bool started)
        : bookmarks_(bookmarks), path_(std::move(path)), started_(started) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() {
        if (started_)
            bookmarks_.stop(path_);
    }

private:
    const VaultBookmarkAccess& bookmarks_;
    QString path_;
    bool started_;
};

} // namespace

const QString VaultSyncTransport::bootstrapPrefix = QStringLiteral("bootstrap-");

QString VaultSyncTransport::nameOf(const QString& path) {
    // "a/b/c" gives "c"; without a slash lastIndexOf returns -1, so the whole text is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Errors that are not std::exception are not caught here and propagate out of this call.
QString VaultSyncTransport::warningOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MessageError& known) {
        return known.message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    }
}

VaultSyncTransport::VaultSyncTransport(VaultFileAccess files, VaultBookmarkAccess bookmarks,
                                       std::shared_ptr<VaultCloudCoordinator> cloudCoordinator,
                                       std::shared_ptr<VaultBackgroundExecutor> queue)
    : files_(std::move(files)), bookmarks_(std::move(bookmarks)),
      cloudCoordinator_(cloudCoordinator ? std::move(cloudCoordinator) : coordinatorFor(files_)),
      queue_(queue ? std::move(queue) : std::make_shared<SerialWorkQueue>()) {}

template <typename Result>
Result VaultSyncTransport::withAccess(const SyncAccessRequest& request,
                                      const std::function<Result(SyncFolderRoot&)>& body) {
    const SyncCancellationPtr& token = request.cancellation();
    token->check();
    // Only the file provider context is served; any other context fails as unsupported before the
    // folder is touched.
    const auto* access = std::get_if<VaultFileProviderSyncAccess>(&request.context());
    if (!access)
        throw VaultSyncBackendError::unsupported();
    QString root = access->knownDirectory;
    if (access->selectedDirectory) {
        root = *access->selectedDirectory;
    } else if (access->bookmark) {
        try {
            root = bookmarks_.resolve(*access->bookmark);
        } catch (const std::exception&) {
            throw VaultAccessFailure(QStringLiteral("Synchronisation: Ordnerfreigabe auflösen"), access->knownDirectory,
                                     std::current_exception());
        }
    }
    token->check();
    // A scope is started only for folders reached through a selection or a bookmark; the known
    // directory runs without one.
    const bool scoped = (access->selectedDirectory || access->bookmark) && bookmarks_.start(root);
    const Scope scope(bookmarks_, root, scoped);
    token->check();

    const QString openStage = QStringLiteral("Synchronisation: Ordner öffnen");
    std::optional<VaultDirectoryIdentity> identity;
    // A folder other than the known one must be that same directory, compared by the identity
    // files_ reports for both paths.
    if (!samePath(root, access->knownDirectory)) {
        identity = reportingSystemErrors(openStage, root, [&] { return files_.directoryIdentity(root); });
        const VaultDirectoryIdentity known = reportingSystemErrors(
            openStage, access->knownDirectory, [&] { return files_.directoryIdentity(access->knownDirectory); });
        if (!VaultDirectoryIdentity::sameDirectory(*identity, known))
            throw VaultSyncError::invalid();
    }
    SyncFolderRoot folder = reportingSystemErrors(openStage, root, [&] { return SyncFolderRoot(root); });
    // The folder opened must be the one that was compared, not one put in its place meanwhile.
    if (identity) {
        struct stat status {};
        if (!folder.exists() || ::fstat(folder.fd(), &status) != 0 ||
            !VaultDirectoryIdentity::sameDirectory(
                *identity,
                VaultDirectoryIdentity{S_ISDIR(status.st_mode), quint64(status.st_ino), quint64(status.st_dev)}))
            throw VaultSyncError::invalid();
    }
    return body(folder);
}

std::optional<QByteArray> VaultSyncTransport::read(const QString& path, const SyncFolderRoot& root,
                                                   const SyncCancellationPtr& cancellation) const {
    cancellation->check();
    try {
        // Checked before the claim so a path leaving the root never reaches the coordinator, and
        // checked again on the handed-over path because the coordinator may hand over a different
        // one.
        root.verifyDescendant(path, SyncFolderRoot::Kind::regularFile);
        QByteArray bytes = cloudCoordinator_->reading(
            path, VaultFileCoordinating::ReadingOption::withoutChanges, cancellation, [&](const QString& handedOver) {
                cancellation->check();
                root.verifyDescendant(handedOver, SyncFolderRoot::Kind::regularFile);
                const SyncFolderRoot::Parent parent = root.openParent(handedOver);
                // Opened by name relative to the parent folder's descriptor, so the read goes
                // through the same descriptor walk the verification used.
                return VaultEnvelopeValidation::readOpened(
                    RegularFile::openAt(parent.fd.get(), parent.name, handedOver));
            });
        cancellation->check();
        return bytes;
    } catch (const std::exception& error) {
        // A missing file counts as absent even when the claim or the access reported it, so
        // callers get no value rather than an error.
        if (VaultFileAccess::isMissing(error))
            return std::nullopt;
        // Only a claim time-out gets the provider-waiting stage text; every other failure keeps
        // the read stage. The original error stays attached as the cause.
        throw VaultAccessFailure(isTimeout(error)
                                     ? QStringLiteral("Synchronisation: Provider wartet – Abbruch angefordert; lokal "
                                                      "gespeichert")
                                     : QStringLiteral("Synchronisation: verschlüsselte Datei lesen"),
                                 path, std::current_exception());
    }
}

// Each operation is one job on the queue. The job's task is held in a variable: a temporary inside a co_await
// expression is destroyed twice by this compiler.
QCoro::Task<SyncDiscovery> VaultSyncTransport::discover(SyncAccessRequest request) {
    // The request is copied into the job, so it outlives this coroutine frame while the job waits
    // on the queue.
    QCoro::Task<SyncDiscovery> job = queue_->run([this, request]() {
        return withAccess<SyncDiscovery>(request, [&](SyncFolderRoot& root) {
            return discoverWithAccess(root, request.cancellation(), request.legacyNames());
        });
    });
    co_return co_await std::move(job);
}

QCoro::Task<SyncExchangeResult> VaultSyncTransport::exchange(SyncExchangeRequest request) {
    QCoro::Task<SyncExchangeResult> job = queue_->run([this, request]() {
        // The outbox and the vault ID are validated inside the job, before any folder access.
        SyncCommitCodec::validateOutbox(request.pending);
        if (!SyncCoding::isDigest(request.vaultID))
            throw VaultSyncError::invalid();
        return withAccess<SyncExchangeResult>(request.access,
                                              [&](SyncFolderRoot& root) { return exchangeWithAccess(request, root); });
    });
    co_return co_await std::move(job);
}

QCoro::Task<QByteArray> VaultSyncTransport::grant(SyncAccessRequest request) {
    QCoro::Task<QByteArray> job = queue_->run([this, request]() {
        return withAccess<QByteArray>(request, [&](SyncFolderRoot& root) { return grantWithAccess(request, root); });
    });
    co_return co_await std::move(job);
}

QByteArray VaultSyncTransport::grantWithAccess(const SyncAccessRequest& request, const SyncFolderRoot& root) const {
    return reportingSystemErrors(QStringLiteral("Synchronisation: Ordner freigeben"), root.path(), [&] {
        // The root must still report as a directory by its path before a bookmark is made for it.
        if (!files_.directoryIdentity(root.path()).isDirectory)
            throw VaultSyncError::invalid();
        request.cancellation()->check();
        QByteArray bookmark;
        // Tried first with the flag set; on any exception it is tried once more without it, and a
        // second failure propagates through reportingSystemErrors.
        try {
            bookmark = bookmarks_.create(root.path(), true);
        } catch (const std::exception&) {
            bookmark = bookmarks_.create(root.path(), false);
        }
        request.cancellation()->check();
        return bookmark;
    });
}

} // namespace hortel
