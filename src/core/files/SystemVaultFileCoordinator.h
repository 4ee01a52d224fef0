#pragma once

#include "files/FlockDeadline.h"
#include "files/VaultFileCoordinating.h"

namespace hortel {

// Coordinates through an advisory flock on the folder that holds the item: shared for reading, exclusive for
// writing, held while the accessor runs. The folder outlives every atomic replace of the files in it (a lock on
// the file itself would be lost with its swapped-out inode), and no lock file is left in shared folders.
// A coordination nested in another one of the same thread on the same folder runs under the outer lock; a write
// nested in a read of that folder fails with EDEADLK instead of waiting for itself. A lock that someone else
// keeps beyond the deadline fails the step with ETIMEDOUT, the accessor not run.
class SystemVaultFileCoordinator : public VaultFileCoordinating {
public:
    explicit SystemVaultFileCoordinator(FlockDeadline deadline = {}) : deadline_(std::move(deadline)) {}

    QByteArray reading(const QString& path, ReadingOptions options, const ReadingAccessor& accessor) override;
    void writing(const QString& path, const WritingAccessor& accessor) override;

private:
    FlockDeadline deadline_;
};

} // namespace hortel
