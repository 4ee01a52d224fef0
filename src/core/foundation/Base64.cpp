#include "foundation/Base64.h"

#include <nettle/base64.h>

#include <array>
#include <cstdint>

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

// Length, fill and the spare bits of the last character; the body's alphabet is checked apart. Nettle's own
// decoder would skip white space. Returns the number of fill characters.
std::optional<int> checkEnds(QByteArrayView text) {
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    if (length == 0)
        return 0;
    int fill = 0;
    if (text[length - 1] == '=')
        fill = text[length - 2] == '=' ? 2 : 1;
    if (fill > 0) {
        const int last = decodeTable[static_cast<unsigned char>(text[length - fill - 1])];
        const int spareMask = fill == 1 ? 0x03 : 0x0F;
        if (last < 0 || (last & spareMask) != 0)
            return std::nullopt;
    }
    return fill;
}

// True if any character lies outside the alphabet. Comparisons instead of the table and no early exit, so the
// loop vectorises: a payload box of several megabytes is checked on every save.
template <typename Unit> bool outsideAlphabet(const Unit* data, qsizetype count) {
    unsigned bad = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const Unit c = data[i];
        const bool letter = Unit(Unit(c | 0x20) - 'a') < 26;
        const bool digit = Unit(c - '0') < 10;
        bad |= !(letter | digit | (c == '+') | (c == '/'));
    }
    return bad != 0;
}

} // namespace

QByteArray encode(QByteArrayView bytes) {
    QByteArray out(encodedLength(bytes.size()), Qt::Uninitialized);
    encodeInto(bytes, out.data());
    return out;
}

void encodeInto(QByteArrayView bytes, char* out) {
    if (!bytes.isEmpty())
        base64_encode_raw(out, size_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::optional<qsizetype> decodedSize(QByteArrayView text) {
    const auto fill = checkEnds(text);
    if (!fill || outsideAlphabet(reinterpret_cast<const unsigned char*>(text.data()), text.size() - *fill))
        return std::nullopt;
    return text.size() / 4 * 3 - *fill;
}

std::optional<qsizetype> decodedSize(QStringView text) {
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    if (length == 0)
        return 0;
    // The ends are decided by the last four characters alone; narrowed, they go through the same check.
    char tail[4];
    for (int i = 0; i < 4; ++i) {
        const char16_t c = text[length - 4 + i].unicode();
        if (c >= 0x80)
            return std::nullopt;
        tail[i] = char(c);
    }
    const auto fill = checkEnds(QByteArrayView(tail, 4));
    if (!fill || outsideAlphabet(text.utf16(), length - *fill))
        return std::nullopt;
    return length / 4 * 3 - *fill;
}

std::optional<QByteArray> decode(QByteArrayView text) {
    const auto fill = checkEnds(text);
    if (!fill)
        return std::nullopt;
    // One pass decodes and checks the alphabet together; Nettle's decoder runs about ten times slower than this
    // table loop on an 8 MiB box.
    const qsizetype size = text.size() / 4 * 3 - *fill;
    QByteArray out(size, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    unsigned char bad = 0;
    const auto sextet = [in, &bad](qsizetype i) {
        const auto value = static_cast<unsigned char>(decodeTable[in[i]]);
        bad |= value & 0x80;
        return std::uint32_t(value & 0x3F);
    };
    const qsizetype fullBytes = size / 3 * 3;
    qsizetype i = 0;
    for (qsizetype o = 0; o < fullBytes; o += 3, i += 4) {
        const std::uint32_t v = sextet(i) << 18 | sextet(i + 1) << 12 | sextet(i + 2) << 6 | sextet(i + 3);
        dst[o] = static_cast<unsigned char>(v >> 16);
        dst[o + 1] = static_cast<unsigned char>(v >> 8);
        dst[o + 2] = static_cast<unsigned char>(v);
    }
    // The last group before the fill: two or three characters for one or two bytes.
    if (fullBytes < size) {
        std::uint32_t v = sextet(i) << 18 | sextet(i + 1) << 12;
        dst[fullBytes] = static_cast<unsigned char>(v >> 16);
        if (size - fullBytes == 2) {
            v |= sextet(i + 2) << 6;
            dst[fullBytes + 1] = static_cast<unsigned char>(v >> 8);
        }
    }
    if (bad != 0)
        return std::nullopt;
    return out;
}

} // namespace hortel::base64
