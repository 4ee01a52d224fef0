#pragma once

#include "folder-transport/VaultSyncTransport.h"
#include "support/InlineBackgroundExecutor.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/TaskOutcome.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncPendingFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace hortel::testing {

// A flock claim that, for the files the test names, first lets the injected clock run on as if the provider
// kept the step waiting: the deadline alarm fires while the claim is taken.
class StallingClaim final : public VaultCloudClaim {
public:
    StallingClaim(ManualScheduler& scheduler, std::function<double(const QString&)> stall)
        : scheduler_(scheduler), stall_(std::move(stall)), flock_(std::chrono::seconds(5)) {}

    QByteArray reading(const QString& path, VaultFileCoordinating::ReadingOptions options,
                       const VaultFileCoordinating::ReadingAccessor& accessor) override {
        wait(path);
        return flock_.reading(path, options, accessor);
    }
    void writing(const QString& path, const VaultFileCoordinating::WritingAccessor& accessor) override {
        wait(path);
        flock_.writing(path, accessor);
    }
    void cancel() override { flock_.cancel(); }

private:
    void wait(const QString& path) {
        if (const double seconds = stall_ ? stall_(path) : 0.0; seconds > 0)
            scheduler_.advance(seconds);
    }

    ManualScheduler& scheduler_;
    std::function<double(const QString&)> stall_;
    FlockVaultCloudClaim flock_;
};

// Where and how long the provider stalls: seconds for a path, 0 for none.
using Stall = std::function<double(const QString&)>;

// A folder transport whose file jobs run on the test's thread, at once unless the test hands in a queue that
// holds them, and whose claim deadlines run on the test's clock.
struct ManualFolderTransport {
    explicit ManualFolderTransport(std::shared_ptr<ManualClock> clock, std::shared_ptr<ManualScheduler> scheduler,
                                   VaultBookmarkAccess bookmarks = VaultBookmarkAccess(),
                                   std::shared_ptr<VaultBackgroundExecutor> queue = {})
        : clock(std::move(clock)), scheduler(std::move(scheduler)) {
        if (!queue)
            queue = std::make_shared<InlineBackgroundExecutor>();
        auto coordinator = std::make_shared<VaultCloudCoordinator>(
            VaultCloudCoordinator::defaultTimeout, std::make_shared<ScheduledVaultCloudDeadlines>(this->scheduler),
            [c = this->clock] { return c->monotonicNow(); },
            [s = this->scheduler, stall = this->stall] { return std::make_shared<StallingClaim>(*s, *stall); });
        transport = std::make_shared<VaultSyncTransport>(VaultFileAccess(), std::move(bookmarks), coordinator,
                                                         std::move(queue));
    }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<ManualScheduler> scheduler;
    std::shared_ptr<Stall> stall = std::make_shared<Stall>();
    std::shared_ptr<VaultSyncTransport> transport;
};

// The value of a task that finished at once, or the error it threw.
template <typename T> T finished(QCoro::Task<T> task) {
    const auto outcome = observe(std::move(task));
    if (!outcome->done)
        throw std::logic_error("the task did not finish at once");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

inline QString lowerUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A commit file of the given bytes under a fresh id; only its name and size matter to the transport.
inline SyncPendingFile commitFile(const QByteArray& bytes) {
    return SyncPendingFile{lowerUuid() + u'-' + SyncCoding::digest(bytes) + QStringLiteral(".commit"), bytes};
}

inline SyncPendingFile bootstrapFile(const QByteArray& envelope) {
    return SyncPendingFile{QStringLiteral("bootstrap-") + SyncCoding::digest(envelope) + QStringLiteral(".json"),
                           envelope};
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every hidden item below the folder, at any depth.
inline QStringList hiddenItems(const QString& folder) {
    QStringList found;
    const QDir dir(folder);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (info.fileName().startsWith(u'.'))
            found << info.filePath();
        if (info.isDir() && !info.isSymLink())
            found << hiddenItems(info.filePath());
    }
    return found;
}

} // namespace hortel::testing
