#include "foundation/Base64.h"

#include <nettle/base64.h>

#include <array>

namespace hortel::base64 {
namespace {

constexpr std::array<signed char, 256> makeDecodeTable() {
    std::array<signed char, 256> table{};
    for (auto& value : table)
        value = -1;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr auto decodeTable = makeDecodeTable();

// Checks the shape strictly; Nettle's own decoder would skip white space. Returns the number of fill characters.
std::optional<int> checkShape(QByteArrayView text) {
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    if (length == 0)
        return 0;
    int fill = 0;
    if (text[length - 1] == '=')
        fill = text[length - 2] == '=' ? 2 : 1;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype body = length - fill;
    unsigned char bad = 0;
    for (qsizetype i = 0; i < body; ++i)
        bad |= static_cast<unsigned char>(decodeTable[data[i]]) & 0x80;
    if (bad != 0)
        return std::nullopt;
    if (fill > 0) {
        const int last = decodeTable[data[body - 1]];
        const int spareMask = fill == 1 ? 0x03 : 0x0F;
        if ((last & spareMask) != 0)
            return std::nullopt;
    }
    return fill;
}

} // namespace

QByteArray encode(QByteArrayView bytes) {
    QByteArray out(encodedLength(bytes.size()), Qt::Uninitialized);
    if (!bytes.isEmpty())
        base64_encode_raw(out.data(), size_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
    return out;
}

std::optional<QByteArray> decode(QByteArrayView text) {
    const auto fill = checkShape(text);
    if (!fill)
        return std::nullopt;
    if (text.isEmpty())
        return QByteArray();
    QByteArray out(BASE64_DECODE_LENGTH(text.size()), Qt::Uninitialized);
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    size_t written = 0;
    if (!base64_decode_update(&ctx, &written, reinterpret_cast<uint8_t*>(out.data()), size_t(text.size()),
                              text.data()) ||
        !base64_decode_final(&ctx))
        return std::nullopt;
    out.truncate(qsizetype(written));
    return out;
}

} // namespace hortel::base64
