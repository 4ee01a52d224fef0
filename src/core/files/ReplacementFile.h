#pragma once

#include "files/UniqueFd.h"

#include <QByteArray>
#include <QString>

namespace hortel::localfile {

// A new file that takes the target's place only once it is complete: a temporary file in the target's folder,
// owner-only (0600) from its creation on, filled through its descriptor or by a writer that opens its path.
// Unless committed it is removed again, and the target stays as it was. Failures throw PlatformFileError.
class ReplacementFile {
public:
    explicit ReplacementFile(const QString& target);
    ~ReplacementFile();

    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // The temporary file.
    const QString& path() const { return path_; }
    int descriptor() const { return fd_.get(); }

    // Syncs the file, renames it over the target, then syncs the folder. A reader of the target sees the old or
    // the new content, never a part.
    void commit();

private:
    QString target_;
    QByteArray nativeTarget_;
    QString folder_;
    QByteArray nativePath_;
    QString path_;
    UniqueFd fd_;
};

} // namespace hortel::localfile
