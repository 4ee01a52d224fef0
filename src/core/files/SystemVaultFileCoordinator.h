#pragma once

#include "files/VaultFileCoordinating.h"

namespace hortel {

// Coordinates through an advisory flock on the folder that holds the item: shared for reading, exclusive for
// writing, held while the accessor runs. The folder outlives every atomic replace of the files in it (a lock on
// the file itself would be lost with its swapped-out inode), and no lock file is left in shared folders.
// Coordinations on items of the same folder must not nest within one thread: the inner one would wait for the
// outer one.
class SystemVaultFileCoordinator : public VaultFileCoordinating {
public:
    QByteArray reading(const QString& path, ReadingOptions options, const ReadingAccessor& accessor) override;
    void writing(const QString& path, const WritingAccessor& accessor) override;
};

} // namespace hortel
