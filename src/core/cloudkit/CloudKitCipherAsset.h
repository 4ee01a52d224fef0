#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace hortel {

// One sealed sync file waiting to be published, in an owner-only file of its own owner-only folder under the
// transport's temporary root. The folder is removed exactly once: by removeAfterCompletion() or, at the
// latest, when the asset is dropped.
class CloudKitCipherAsset {
public:
    // Throws CloudKitCipherError::bounds for empty bytes or more than one sync file may hold (nothing is
    // created), the platform's error when the folder cannot be made, CloudKitCipherError::unavailable when
    // the file cannot be written (the folder is removed again).
    CloudKitCipherAsset(const QByteArray& bytes, const QString& temporaryRoot);
    CloudKitCipherAsset(const CloudKitCipherAsset&) = delete;
    CloudKitCipherAsset& operator=(const CloudKitCipherAsset&) = delete;
    ~CloudKitCipherAsset();

    const QString& directory() const { return directory_; }
    const QString& path() const { return path_; }

    // Never fails; any thread, any number of times.
    void removeAfterCompletion() noexcept;

private:
    QString directory_;
    QString path_;
    std::mutex mutex_;
    bool removed_ = false;
};

} // namespace hortel
