#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The temporary files of the atomic write, and what is left of them when a process dies between creating one
// and renaming it over its target.
namespace hortel::localfile {

// The mkostemp template of the temporary file for a target in the folder: "." + the target's name + "." +
// six letters or digits that mkostemp fills in.
QByteArray temporaryTemplate(const QString& folder, const QString& targetName);

// Removes from the folder the temporary files of targets whose names the predicate accepts. Only regular files
// of this user go: symbolic links (never followed), folders, other names and other users' files stay. A missing
// folder has nothing to remove; a folder that cannot be listed throws PlatformFileError; a file that cannot be
// removed is left for the next time.
void removeStaleTemporaries(const QString& folder, const std::function<bool(const QString& targetName)>& isTarget);

} // namespace hortel::localfile
