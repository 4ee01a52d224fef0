/*
 * Computes SHA-256 with nettle and returns it as raw bytes, as lower-case hexadecimal text, or as
 * a UUID taken from its first 16 bytes. A separate check tells whether text has the shape of a hex
 * digest.
 */
#include "sync-model/SyncCoding.h"

#include "foundation/UuidText.h"

#include <nettle/sha2.h>

#include <array>

namespace hortel {
namespace {

std::array<uint8_t, SHA256_DIGEST_SIZE> hash(const QByteArray& bytes) {
    sha256_ctx context;
    sha256_init(&context);
    // Nettle takes the length as size_t, so the signed Qt size is cast.
    sha256_update(&context, size_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.constData()));
    std::array<uint8_t, SHA256_DIGEST_SIZE> result{};
    sha256_digest(&context, result.size(), result.data());
    return result;
}

} // namespace

QByteArray SyncCoding::sha256(const QByteArray& bytes) {
    const auto digest = hash(bytes);
    return QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size()));
}

QString SyncCoding::digest(const QByteArray& bytes) {
    const auto digest = hash(bytes);
    static constexpr char digits[] = "0123456789abcdef";
    // Two digits per byte: a 32-byte digest becomes 64 characters, filled in place.
    QString text(2 * qsizetype(digest.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const uint8_t byte : digest) {
        *out++ = QLatin1Char(digits[byte >> 4]);
        *out++ = QLatin1Char(digits[byte & 0x0f]);
    }
    return text;
}

bool SyncCoding::isDigest(QStringView text) {
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Upper-case hex digits are rejected, matching only what digest() produces.
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

QUuid SyncCoding::alias(const QUuid& origin, const QString& text) {
    const QByteArray digest = sha256((uuidText(origin) + text).toUtf8());
    // fromRfc4122 reads the first 16 of the 32 digest bytes in big-endian order.
    return QUuid::fromRfc4122(QByteArrayView(digest).first(16));
}

} // namespace hortel
