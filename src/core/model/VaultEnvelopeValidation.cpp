#include "model/VaultEnvelopeValidation.h"

#include "files/RegularFile.h"
#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "model/HortelError.h"
#include "model/VaultEnvelope.h"

namespace hortel::VaultEnvelopeValidation {
namespace {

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
    return readOpened(RegularFile::open(path));
}

QByteArray readOpened(RegularFile file) {
    if (file.size() > maximumFileBytes)
        throw HortelError::invalidBackup();
    // One byte beyond the limit is read so that a file that grew since it was opened is still caught.
    const QByteArray bytes = file.readAtMost(maximumFileBytes + 1);
    if (bytes.isEmpty() || bytes.size() > maximumFileBytes)
        throw HortelError::invalidBackup();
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
