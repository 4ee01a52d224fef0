#pragma once

#include <QString>

namespace hortel {

// The item at a path as a bookmark pins it down: where it lives (device and inode), whether it is a symbolic
// link, and its incarnation, a text that changes when the item is deleted and made again at the same path, where
// the file system may well hand the new item the old inode. The incarnation is the birth time where the file
// system reports one ("birth:<seconds>.<nanoseconds>"), else the inode generation ("generation:<n>"); "none"
// when it offers neither (and for anything but a folder or a regular file).
struct BookmarkedItem {
    quint64 device = 0;
    quint64 inode = 0;
    bool isLink = false;
    QString incarnation;

    // Looks at the item itself: a symbolic link is not followed. Fails with PlatformFileError.
    static BookmarkedItem at(const QString& path);
    // Whether the text is an incarnation as `at` writes it.
    static bool isIncarnation(const QString& text);
};

} // namespace hortel
