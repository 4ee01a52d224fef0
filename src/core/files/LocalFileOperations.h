#pragma once

#include <QByteArray>
#include <QString>

// The system's own file steps behind the default file access. Failures throw PlatformFileError.
namespace hortel::localfile {

// Replaces the file with the bytes in one step: a temporary file in the same folder, owner-only (0600) before
// any byte is written, synced, renamed over the target, then the folder synced. A reader sees the old or the new
// content, never a part; a failure before the rename leaves the old file untouched and no temporary file behind.
void writeAtomically(const QByteArray& bytes, const QString& path);

// Writes every byte to the descriptor, going on after a short write or an interruption; the path names it in
// errors.
void writeAll(int fd, const QByteArray& bytes, const QString& path);

// Creates the folder and every missing folder above it owner-only (0700); an existing folder is fine and, when it
// is ours, loses every permission of group and others. Folders above it that exist already are left as they are.
void createDirectory(const QString& path);

} // namespace hortel::localfile
