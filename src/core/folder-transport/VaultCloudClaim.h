#pragma once

#include "files/VaultFileCoordinating.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace hortel {

// One coordinated read or write of one item in the synchronisation folder that another thread may cancel while
// it waits. A claim serves exactly one operation and is dropped afterwards.
class VaultCloudClaim {
public:
    virtual ~VaultCloudClaim() = default;

    virtual QByteArray reading(const QString& path, VaultFileCoordinating::ReadingOptions options,
                               const VaultFileCoordinating::ReadingAccessor& accessor) = 0;
    virtual void writing(const QString& path, const VaultFileCoordinating::WritingAccessor& accessor) = 0;
    // From any thread at any time, also while reading or writing waits on another thread.
    virtual void cancel() = 0;
};

// The system's flock coordination whose wait for another holder ends as soon as the claim is cancelled: the
// step then fails with ECANCELED (PlatformFileError), the accessor not run. A cancel after the lock was taken
// changes nothing; the accessor's own checks notice it. No lock is waited for longer than the limit.
class FlockVaultCloudClaim final : public VaultCloudClaim {
public:
    explicit FlockVaultCloudClaim(std::chrono::milliseconds limit);

    QByteArray reading(const QString& path, VaultFileCoordinating::ReadingOptions options,
                       const VaultFileCoordinating::ReadingAccessor& accessor) override;
    void writing(const QString& path, const VaultFileCoordinating::WritingAccessor& accessor) override;
    void cancel() override;

private:
    std::unique_ptr<VaultFileCoordinating> coordinator(const QString& path);

    std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
};

// Any other coordinator, called as it is: it cannot be interrupted, so cancel does nothing.
class ImmediateVaultCloudClaim final : public VaultCloudClaim {
public:
    explicit ImmediateVaultCloudClaim(std::shared_ptr<VaultFileCoordinating> adapter) : adapter_(std::move(adapter)) {}

    QByteArray reading(const QString& path, VaultFileCoordinating::ReadingOptions options,
                       const VaultFileCoordinating::ReadingAccessor& accessor) override {
        return adapter_->reading(path, options, accessor);
    }
    void writing(const QString& path, const VaultFileCoordinating::WritingAccessor& accessor) override {
        adapter_->writing(path, accessor);
    }
    void cancel() override {}

private:
    std::shared_ptr<VaultFileCoordinating> adapter_;
};

} // namespace hortel
