#pragma once

#include "files/UniqueFd.h"

#include <QByteArray>
#include <QString>

namespace hortel {

// A regular file opened for reading. Opening never blocks (O_NONBLOCK, so a FIFO without a writer returns at
// once) and checks the opened item with fstat: a folder fails with EISDIR, a FIFO, device or socket with EINVAL,
// so none of them ever counts as missing. Failures throw PlatformFileError.
class RegularFile {
public:
    // Whether a symbolic link at the path is followed; where the path is not ours to trust it is refused (ELOOP).
    enum class Links { refuse, follow };

    static RegularFile open(const QString& path, Links links = Links::refuse);
    // The item of that name in an open folder, as open does with Links::refuse; the path names it in errors.
    static RegularFile openAt(int folderFd, const QString& name, const QString& path);

    // The size fstat reported when the file was opened.
    qint64 size() const { return size_; }
    // Reads from the current offset until maxBytes or the end of the file, whichever comes first.
    QByteArray readAtMost(qint64 maxBytes);

private:
    // Checks the descriptor that an open returned (invalid: errno tells why).
    static RegularFile opened(UniqueFd fd, const QString& path);
    RegularFile(QString path, UniqueFd fd, qint64 size) : path_(std::move(path)), fd_(std::move(fd)), size_(size) {}

    QString path_;
    UniqueFd fd_;
    qint64 size_;
};

} // namespace hortel
