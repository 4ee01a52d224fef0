#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

// The one base64 helper of the code base: standard RFC 4648 alphabet, "=" fill, no line breaks.
namespace hortel::base64 {

// Standard base64 with "=" fill to a multiple of four characters.
QByteArray encode(QByteArrayView bytes);
// Writes exactly encodedLength(bytes.size()) characters at out.
void encodeInto(QByteArrayView bytes, char* out);

// Length of the base64 text of `byteCount` bytes.
constexpr qsizetype encodedLength(qsizetype byteCount) {
    return ((byteCount + 2) / 3) * 4;
}

// Decodes standard base64 strictly: only the alphabet, a length that is a multiple of four, at most two "="
// at the very end and zero spare bits in the last character. White space, line breaks and any other character
// fail. There is exactly one accepted text for each byte string: encode(*decode(t)) == t.
std::optional<QByteArray> decode(QByteArrayView text);

// The number of bytes decode() would return, or nothing where it would fail, without decoding: for checks
// that need only validity and size.
std::optional<qsizetype> decodedSize(QByteArrayView text);
// The same for a text held as UTF-16, without narrowing a copy first: a unit outside the alphabet fails.
std::optional<qsizetype> decodedSize(QStringView text);

} // namespace hortel::base64
