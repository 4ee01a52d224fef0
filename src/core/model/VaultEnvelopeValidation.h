#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace hortel {

class RegularFile;
class VaultEnvelope;

// The gate every envelope file passes before anything is derived or opened from it. Every defect is reported
// as HortelError::invalidBackup().
namespace VaultEnvelopeValidation {

// Largest envelope file.
inline constexpr qint64 maximumFileBytes = 16'777'216;
// Largest payload box: 8 MiB of payload JSON plus the 12-byte nonce and the 16-byte tag.
inline constexpr qint64 maximumPayloadBytes = 8'388'636;
// Accepted PBKDF2 iteration counts, both ends included.
inline constexpr qint64 minimumIterations = 600'000;
inline constexpr qint64 maximumIterations = 1'000'000;

inline constexpr qsizetype saltBytes = 32;
inline constexpr qsizetype wrappedKeyBoxBytes = 60;
inline constexpr qsizetype minimumBoxBytes = 28;

inline constexpr bool allowedIterations(qint64 iterations) {
    return iterations >= minimumIterations && iterations <= maximumIterations;
}

// The count as an unsigned 32-bit value; a count outside the accepted range is invalidBackup.
std::uint32_t kdfIterations(qint64 iterations);

// Reads a regular file of 1 to maximumFileBytes bytes. The caller already holds the file's coordination.
// OS failures throw PlatformFileError (ENOENT for a missing file; a folder, FIFO or device is rejected with
// EISDIR or EINVAL without blocking). Empty or oversized files are invalidBackup.
QByteArray readAlreadyCoordinated(const QString& path);
// The same bounds for a file that is already open.
QByteArray readOpened(RegularFile file);

// Decodes and validates the bytes of an envelope file. Nothing but invalidBackup leaves it.
VaultEnvelope decode(const QByteArray& data);

// Checks every field's canonical form and size without any key: format 1, accepted iterations, a 32-byte salt,
// a 60-byte wrapped-key box and a payload box of 28 to maximumPayloadBytes bytes, all in canonical base64.
void validate(const VaultEnvelope& envelope);

} // namespace VaultEnvelopeValidation
} // namespace hortel
