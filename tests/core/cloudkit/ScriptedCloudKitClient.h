/*
 * Provides an in-memory CloudKitCipherClient for tests, plus helpers that build commit and
 * bootstrap files. Each call appends to `log` first, then passes `gate`, which checks cancellation
 * and then the binding. A call runs its hook before its scripted error, and only then touches the
 * feed. publish validates a whole batch before appending it. The binding record lives in `feed`
 * like any other record, so changes lists it but fetch skips it.
 */
#pragma once

#include "cloudkit/CloudKitCipherClient.h"
#include "cloudkit/CloudKitCipherError.h"
#include "cloudkit/CloudKitSyncTransport.h"
#include "core/store/StoreTestSupport.h"
#include "sync-model/SyncCoding.h"

#include <QFile>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <variant>

namespace hortel::testing {

// A cloud client over a zone in memory: the change feed is the list of stored records in the order they were
// stored, a page's token is the position reached. Every call is logged; scripted answers and hooks let a test
// fail, replace or interleave any call. Calls finish at once.
class ScriptedCloudKitClient final : public CloudKitCipherClient {
public:
    struct Stored {
        CloudKitCipherMetadata metadata;
        QByteArray bytes;
    };
    using Answer = std::variant<CloudKitCipherPage, CloudKitCipherError>;

    // accountError throws on every call until cleared, unlike publishError. The returned value is
    // a copy of accountBinding as it stands at that moment.
    QCoro::Task<QByteArray> account(SyncCancellationPtr cancellation) override {
        log << QStringLiteral("account");
        cancellation->check();
        if (beforeAccount)
            beforeAccount();
        if (accountError)
            throw *accountError;
        co_return QByteArray(accountBinding);
    }

    // Scripted pages are served first, even when the zone is missing or the token is expired.
    // Otherwise the token is a decimal feed position. For example, with five stored records, limit
    // 2 and after "2", the page holds records 2 and 3, has token "4", and sets more.
    QCoro::Task<CloudKitCipherPage> changes(std::optional<QByteArray> after, qint64 limit, QByteArray binding,
                                            SyncCancellationPtr cancellation) override {
        log << QStringLiteral("changes %1").arg(after ? QString::fromLatin1(*after) : QStringLiteral("-"));
        gate(binding, cancellation);
        if (!pages.empty()) {
            Answer answer = std::move(pages.front());
            pages.pop_front();
            if (const auto* error = std::get_if<CloudKitCipherError>(&answer))
                throw *error;
            co_return std::get<CloudKitCipherPage>(std::move(answer));
        }
        if (!zoneExists)
            throw CloudKitCipherError::zoneMissing();
        // toLongLong turns a non-numeric token into 0, which restarts the feed.
        const qsizetype from = after ? after->toLongLong() : 0;
        if (after && expired.contains(*after))
            throw CloudKitCipherError::tokenExpired();
        CloudKitCipherPage page;
        qsizetype position = from;
        // With limit 0 the page is empty and keeps the same token.
        while (position < feed.size() && page.records.size() < limit)
            page.records.append(feed[position++].metadata);
        page.token = QByteArray::number(position);
        page.more = position < feed.size();
        co_return page;
    }

    QCoro::Task<CloudKitCipherRecord> fetch(QString recordID, QByteArray binding,
                                            SyncCancellationPtr cancellation) override {
        log << QStringLiteral("fetch ") + recordID;
        gate(binding, cancellation);
        if (!zoneExists)
            throw CloudKitCipherError::zoneMissing();
        // Returns the first stored record with that ID, skipping the binding record, which has no
        // bytes.
        for (const Stored& stored : feed) {
            if (stored.metadata.recordID == recordID && stored.metadata.kind != QStringLiteral("binding"))
                co_return CloudKitCipherRecord{stored.metadata, stored.bytes};
        }
        throw CloudKitCipherError::recordMissing();
    }

    QCoro::Task<std::optional<CloudKitCipherMetadata>> bindingRecord(QByteArray binding,
                                                                     SyncCancellationPtr cancellation) override {
        log << QStringLiteral("bindingRecord");
        gate(binding, cancellation);
        if (beforeBindingRecord)
            beforeBindingRecord();
        // Reports no binding while zoneExists is false, even if the feed holds one.
        co_return storedBinding();
    }

    QCoro::Task<> publish(QList<CloudKitCipherUpload> uploads, QString vaultID, bool includeBinding, QByteArray binding,
                          SyncCancellationPtr cancellation) override {
        log << QStringLiteral("publish %1%2").arg(uploads.size()).arg(includeBinding ? " with binding" : "");
        gate(binding, cancellation);
        // Asset paths are recorded before the hook and the errors, so failed publishes appear in
        // publishedAssets too.
        for (const CloudKitCipherUpload& upload : uploads)
            publishedAssets << upload.asset->path();
        if (beforePublish)
            beforePublish();
        if (publishError) {
            const CloudKitCipherError error = *publishError;
            // Reset before throwing, so only the next publish fails.
            publishError.reset();
            throw error;
        }
        if (!zoneExists && !includeBinding)
            throw CloudKitCipherError::zoneMissing();
        // Set before the later checks, so a publish with binding leaves the zone existing even if
        // it then throws.
        zoneExists = true;
        QList<Stored> batch;
        if (includeBinding) {
            // A binding needs a bootstrap upload. The binding record copies its file name and
            // digest, carries no bytes, and goes first in the batch.
            const auto bootstrap = std::find_if(uploads.cbegin(), uploads.cend(), [](const CloudKitCipherUpload& u) {
                return u.metadata.kind == QStringLiteral("bootstrap");
            });
            if (bootstrap == uploads.cend())
                throw CloudKitCipherError::invalidRecord();
            batch.append(
                Stored{CloudKitCipherMetadata{CloudKitSyncTransport::bindingRecordID, 1, QStringLiteral("binding"),
                                              vaultID, bootstrap->metadata.fileName, bootstrap->metadata.digest},
                       {}});
        }
        for (const CloudKitCipherUpload& upload : uploads) {
            QFile file(upload.asset->path());
            // An asset that cannot be opened fails the whole publish as unavailable.
            if (!file.open(QIODevice::ReadOnly))
                throw CloudKitCipherError::unavailable();
            batch.append(Stored{upload.metadata, file.readAll()});
        }
        // Duplicates are checked only against the stored feed, not within the batch. Nothing is
        // appended unless every check passes.
        for (const Stored& stored : batch) {
            if (contains(stored.metadata.recordID))
                throw CloudKitCipherError::recordExists();
        }
        feed.append(batch);
        co_return;
    }

    // Also matches the binding record.
    bool contains(const QString& recordID) const {
        return std::any_of(feed.cbegin(), feed.cend(),
                           [&](const Stored& stored) { return stored.metadata.recordID == recordID; });
    }

    std::optional<CloudKitCipherMetadata> storedBinding() const {
        if (!zoneExists)
            return std::nullopt;
        for (const Stored& stored : feed) {
            if (stored.metadata.recordID == CloudKitSyncTransport::bindingRecordID)
                return stored.metadata;
        }
        return std::nullopt;
    }

    // Stores a file as a publish would, with the binding record first when asked.
    void store(const QString& vaultID, const SyncPendingFile& file, bool withBinding = false) {
        // Unlike publish, this checks neither duplicates nor scripted errors.
        zoneExists = true;
        // Names starting with "bootstrap-" get kind "bootstrap", and all others "commit".
        const QString kind =
            file.name.startsWith(QStringLiteral("bootstrap-")) ? QStringLiteral("bootstrap") : QStringLiteral("commit");
        const CloudKitCipherMetadata metadata{CloudKitSyncTransport::recordID(vaultID, file.name),
                                              1,
                                              kind,
                                              vaultID,
                                              file.name,
                                              SyncCoding::digest(file.bytes)};
        if (withBinding)
            feed.append(Stored{CloudKitCipherMetadata{CloudKitSyncTransport::bindingRecordID, 1,
                                                      QStringLiteral("binding"), vaultID, file.name, metadata.digest},
                               {}});
        feed.append(Stored{metadata, file.bytes});
    }

    // The prefix is used as an unescaped regular expression anchored at the start.
    QStringList calls(const QString& prefix) const { return log.filter(QRegularExpression(u'^' + prefix)); }

    // Changing this after account() makes every gated call throw accountChanged.
    QByteArray accountBinding = QByteArray(64, 'b');
    std::optional<CloudKitCipherError> accountError;
    bool zoneExists = false;
    QList<Stored> feed;
    // Tokens the zone no longer accepts.
    QSet<QByteArray> expired;
    // Answers of changes() that take the place of the feed's, in order.
    std::deque<Answer> pages;
    // The next publish fails so, once.
    std::optional<CloudKitCipherError> publishError;
    std::function<void()> beforeAccount;
    std::function<void()> beforeBindingRecord;
    std::function<void()> beforePublish;
    QStringList log;
    QStringList publishedAssets;

private:
    void gate(const QByteArray& binding, const SyncCancellationPtr& cancellation) const {
        // Cancellation is checked before the binding, so a cancelled call never reports
        // accountChanged.
        cancellation->check();
        if (binding != accountBinding)
            throw CloudKitCipherError::accountChanged();
    }
};

// A commit file of the vault as a peer would seal it: a well-formed header; the box is never opened here.
inline SyncPendingFile cloudCommit(const QString& vaultID) {
    // The file name is the id, a hyphen, the digest of the compact JSON bytes, and ".commit".
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray bytes = json::compact(QJsonObject{{QStringLiteral("cipher"), randomBase64(48)},
                                                       {QStringLiteral("id"), id},
                                                       {QStringLiteral("schema"), 1},
                                                       {QStringLiteral("vault"), vaultID}});
    return SyncPendingFile{id + u'-' + SyncCoding::digest(bytes) + QStringLiteral(".commit"), bytes};
}

inline SyncPendingFile cloudBootstrap() {
    // The "bootstrap-" prefix is what store() maps to the bootstrap kind.
    const QByteArray envelope = sampleEnvelopeBytes();
    return SyncPendingFile{QStringLiteral("bootstrap-") + SyncCoding::digest(envelope) + QStringLiteral(".json"),
                           envelope};
}

} // namespace hortel::testing
