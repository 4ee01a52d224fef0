#pragma once

#include <QString>

namespace hortel::localfile {

// Whether both paths lead to one existing file once symbolic links are followed: the same device and inode, so
// a hard link, a symbolic link or a path through a linked folder counts as the file itself. False when either
// path cannot be examined.
bool sameFile(const QString& a, const QString& b);

} // namespace hortel::localfile
