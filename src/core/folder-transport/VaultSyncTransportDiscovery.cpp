// What the synchronisation folder already holds before a vault exists here, and the grant of a chosen folder.

#include "folder-transport/VaultSyncTransport.h"

#include "files/VaultAccessFailure.h"
#include "model/VaultEnvelope.h"
#include "model/VaultEnvelopeValidation.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultCloudClaimError.h"
#include "sync-model/VaultSyncError.h"

#include <QFileInfo>

namespace hortel {

namespace {

// True only when the failure carries an underlying VaultCloudClaimError whose code is timedOut.
// The stored exception is rethrown just to test its type; any other underlying error, or none at
// all, gives false.
bool isTimeoutFailure(const VaultAccessFailure& failure) {
    try {
        if (failure.underlying())
            std::rethrow_exception(failure.underlying());
    } catch (const VaultCloudClaimError& error) {
        return error.code() == VaultCloudClaimError::Code::timedOut;
    } catch (...) {
    }
    return false;
}

} // namespace

// Reads the current file first. Then it walks the digest-named vault folders under the sync
// directory and reads each bootstrap file. It collects distinct envelopes until the candidate
// count or the read budget is reached.
SyncDiscovery VaultSyncTransport::discoverWithAccess(const SyncFolderRoot& root,
                                                     const SyncCancellationPtr& cancellation,
                                                     const VaultLegacyNames& names) const {
    const QString currentPath = root.child(names.current);

    // The current file is best effort: a provider time-out on it cancels only its own token, and its failure
    // is reported only when nothing else is found.
    std::optional<QByteArray> current;
    std::exception_ptr currentError;
    {
        const SyncCancellation::Link link(cancellation, SyncCancellation::make());
        const SyncCancellationPtr& child = link.child();
        try {
            std::optional<QByteArray> bytes;
            try {
                bytes = read(currentPath, root, child);
            } catch (const VaultAccessFailure& failure) {
                // A time-out is passed on unchanged, so the claim error underneath it is not
                // wrapped. The catch below records it as the current file's error like any other
                // failure.
                if (isTimeoutFailure(failure))
                    throw;
                throw VaultAccessFailure(QStringLiteral("Start: iCloud-Datei lesen"), currentPath,
                                         failure.underlying());
            } catch (const std::exception&) {
                throw VaultAccessFailure(QStringLiteral("Start: iCloud-Datei lesen"), currentPath,
                                         std::current_exception());
            }
            if (bytes) {
                try {
                    (void)VaultEnvelopeValidation::decode(*bytes);
                } catch (const std::exception&) {
                    throw VaultAccessFailure(QStringLiteral("Start: iCloud-Datei prüfen"), currentPath,
                                             std::current_exception());
                }
                current = std::move(bytes);
            }
            // A read that finished after its own token was cancelled is still discarded here.
            child->check();
        } catch (const std::exception&) {
            // Checked first so that cancelling the caller's token propagates, instead of being
            // recorded as a current-file error.
            cancellation->check();
            currentError = std::current_exception();
        }
    }

    QList<QByteArray> candidates;
    qint64 total = 0;
    if (current) {
        candidates.append(*current);
        total = current->size();
    }

    const QString syncDirectory = root.child(names.syncDirectory);
    const bool journalExists =
        reportingSystemErrors(QStringLiteral("Synchronisation: Unterordner prüfen"), syncDirectory, [&] {
            root.verifyDescendant(syncDirectory, SyncFolderRoot::Kind::directory);
            return root.typeOf(syncDirectory).has_value();
        });

    // Fails with the current file's error only when nothing else was found. For example, if the
    // current read timed out but two bootstrap files decoded, the result has two candidates and a
    // warning.
    const auto result = [&](bool more) {
        cancellation->check();
        if (!candidates.isEmpty() || !currentError) {
            SyncDiscovery discovery;
            discovery.candidates = candidates;
            discovery.journalExists = journalExists;
            discovery.moreCandidates = more;
            if (currentError)
                discovery.legacyWarning = warningOf(currentError);
            return discovery;
        }
        std::rethrow_exception(currentError);
    };

    try {
        for (const QString& vaultDirectory : children(syncDirectory, root, syncDirectoryLimit, cancellation)) {
            if (!SyncCoding::isDigest(nameOf(vaultDirectory)))
                continue;
            for (const QString& file : children(vaultDirectory, root, vaultDirectoryLimit, cancellation)) {
                const QString name = nameOf(file);
                if (!name.startsWith(bootstrapPrefix))
                    continue;
                // Checked before each read, so the last read may take the total past the budget.
                // For example, a 17th bootstrap file seen after 16 candidates ends the search with
                // more set.
                if (candidates.size() >= discoveryCandidateLimit || total >= readBudgetBytes)
                    return result(true);
                const std::optional<QByteArray> bytes = read(file, root, cancellation);
                // A file that was listed but is gone by the time it is read makes the folder
                // invalid.
                if (!bytes)
                    throw VaultSyncError::invalid();
                checkingSyncFile(name, [&] { SyncCommitCodec::validateName(SyncPendingFile{name, *bytes}); });
                (void)VaultEnvelopeValidation::decode(*bytes);
                total += bytes->size();
                // Bytes already taken from the current file or an earlier bootstrap are not added
                // twice, though their size still counts.
                if (!candidates.contains(*bytes))
                    candidates.append(*bytes);
            }
        }
    } catch (const VaultSyncError& error) {
        // A listing over its limit still yields the candidates found so far, marked as more; with
        // none found, the limit error propagates.
        if (error.code() != VaultSyncError::Code::limit || candidates.isEmpty())
            throw;
        return result(true);
    }
    return result(false);
}

} // namespace hortel
