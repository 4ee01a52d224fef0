/*
 * temporaryTemplate builds the mkostemp name, and targetOf reads such a name back to its target.
 * removeStaleTemporaries lists the folder through one descriptor, asks the predicate about each
 * parsed target, and checks and removes entries relative to that descriptor, so a renamed folder
 * path cannot redirect them.
 */
#include "files/StaleTemporaryFiles.h"

#include "files/PlatformFileError.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace hortel::localfile {

namespace {

constexpr int randomCharacters = 6;

bool isTemplateCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The target's name inside a temporary file's name, or nothing when the name is not of that form.
QString targetOf(const QString& name) {
    const qsizetype suffix = 1 + randomCharacters;
    // The name must be "." plus at least one character plus "." plus six characters: ".x.abc123"
    // (nine characters) is the shortest, and "." and ".." never pass.
    if (name.size() <= 1 + suffix || name.front() != u'.' || name.at(name.size() - suffix) != u'.')
        return {};
    for (qsizetype i = name.size() - randomCharacters; i < name.size(); ++i)
        if (!isTemplateCharacter(name.at(i)))
            return {};
    // For ".x.abc123" this takes 9 - 1 - 7 = 1 character from index 1, giving "x".
    return name.mid(1, name.size() - 1 - suffix);
}

} // namespace

QByteArray temporaryTemplate(const QString& folder, const QString& targetName) {
    return QFile::encodeName(folder + QStringLiteral("/.") + targetName) + QByteArray(".") +
           QByteArray(randomCharacters, 'X');
}

void removeStaleTemporaries(const QString& folder, const std::function<bool(const QString& targetName)>& isTarget) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        PlatformFileError::throwLast(folder, QStringLiteral("open"));
    }
    // fdopendir takes over the descriptor, so closedir closes it; only when fdopendir fails is it
    // still ours to close by hand.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), &::closedir);
    if (!listing) {
        const int error = errno;
        ::close(fd);
        throw PlatformFileError(error, folder, QStringLiteral("fdopendir"));
    }
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(listing.get())) {
        const QString target = targetOf(QFile::decodeName(entry->d_name));
        if (target.isEmpty() || !isTarget(target))
            continue;
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW judges a link itself, never its target; an entry gone since the
        // listing is skipped.
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode) && status.st_uid == self)
            (void)::unlinkat(fd, entry->d_name, 0);
    }
}

} // namespace hortel::localfile
