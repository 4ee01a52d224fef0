#include "model/VaultEnvelopeValidation.h"

#include "files/PlatformFileError.h"
#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "model/HortelError.h"
#include "model/VaultEnvelope.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hortel::VaultEnvelopeValidation {
namespace {

// Closes the descriptor on every path; an error from closing is of no interest to a reader.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { ::close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

// Canonical base64 of minimum to maximum bytes. The length is checked before anything is decoded.
// Text is the salt's QString or a box's Latin-1 bytes.
template <typename Text> void checkCanonicalBase64(const Text& text, qsizetype minimum, qsizetype maximum) {
    if (minimum > maximum)
        qFatal("checkCanonicalBase64: minimum above maximum");
    // Every character is at least one UTF-8 byte, so this bounds the UTF-8 length before anything else.
    if (text.size() > base64::encodedLength(maximum))
        throw HortelError::invalidBackup();
    // The strict decoder accepts exactly one text per byte string (alphabet, fill, zero spare bits), so a text
    // it accepts is the canonical one and needs no second encoding to compare. The bytes are not kept, so
    // only their count is computed, on the text as it is held: no copy of a payload box per save.
    const auto size = base64::decodedSize(text);
    if (!size || *size < minimum || *size > maximum)
        throw HortelError::invalidBackup();
}

} // namespace

std::uint32_t kdfIterations(qint64 iterations) {
    if (!allowedIterations(iterations) || iterations < 0 || iterations > qint64(UINT32_MAX))
        throw HortelError::invalidBackup();
    return std::uint32_t(iterations);
}

QByteArray readAlreadyCoordinated(const QString& path) {
    const QByteArray nativePath = QFile::encodeName(path);
    // Non-blocking so that opening a FIFO without a writer returns at once; no symbolic link is followed.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        PlatformFileError::throwLast(path, QStringLiteral("open"));
    const FileDescriptor file(fd);

    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        PlatformFileError::throwLast(path, QStringLiteral("fstat"));
    if (S_ISDIR(status.st_mode))
        throw PlatformFileError(EISDIR, path, QStringLiteral("open"));
    if (!S_ISREG(status.st_mode))
        throw PlatformFileError(EINVAL, path, QStringLiteral("open"));
    if (status.st_size > maximumFileBytes)
        throw HortelError::invalidBackup();

    // One byte beyond the limit is read so that a file that grew since fstat is still caught. The buffer starts
    // at the size fstat reported and only grows if the file did.
    const qint64 limit = maximumFileBytes + 1;
    QByteArray bytes(qsizetype(std::min<qint64>(qint64(status.st_size) + 1, limit)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < limit) {
        if (done == bytes.size())
            bytes.resize(qsizetype(limit));
        const ssize_t got = ::read(file.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            PlatformFileError::throwLast(path, QStringLiteral("read"));
        }
        if (got == 0)
            break;
        done += got;
    }
    if (done == 0 || done > maximumFileBytes)
        throw HortelError::invalidBackup();
    bytes.truncate(qsizetype(done));
    return bytes;
}

VaultEnvelope decode(const QByteArray& data) {
    if (data.size() > maximumFileBytes)
        throw HortelError::invalidBackup();
    try {
        VaultEnvelope envelope = VaultEnvelope::fromJson(json::parseObject(data));
        validate(envelope);
        return envelope;
    } catch (const json::DecodeError&) {
        throw HortelError::invalidBackup();
    }
}

void validate(const VaultEnvelope& envelope) {
    if (envelope.format() != VaultEnvelope::currentFormat)
        throw HortelError::invalidBackup();
    kdfIterations(envelope.iterations());
    checkCanonicalBase64(envelope.salt(), saltBytes, saltBytes);
    checkCanonicalBase64(envelope.wrappedVaultKey().combined, wrappedKeyBoxBytes, wrappedKeyBoxBytes);
    // At least nonce plus tag: both boxes therefore read as combined boxes.
    checkCanonicalBase64(envelope.payload().combined, minimumBoxBytes, qsizetype(maximumPayloadBytes));
}

} // namespace hortel::VaultEnvelopeValidation
