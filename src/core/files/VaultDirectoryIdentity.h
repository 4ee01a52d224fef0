#pragma once

#include <QString>

#include <optional>

namespace hortel {

// What tells two directories apart: the inode (fileID) and the device (volumeID) of the item.
struct VaultDirectoryIdentity {
    bool isDirectory = false;
    std::optional<quint64> fileID;
    std::optional<quint64> volumeID;

    // Two identities name the same directory only when both are directories and all four identifiers are
    // present and pairwise equal; an identity without an identifier matches nothing.
    static bool sameDirectory(const VaultDirectoryIdentity& a, const VaultDirectoryIdentity& b);

    // Looks at the item itself: a symbolic link is not the directory it points to.
    static VaultDirectoryIdentity ofItem(const QString& path);
};

} // namespace hortel
