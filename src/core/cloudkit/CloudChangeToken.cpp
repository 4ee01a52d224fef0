/*
 * Turns a change token into fixed-length bytes and back. archive always writes the current layout:
 * magic, the incarnation in RFC 4122 byte order, then sequence and floor as big-endian integers.
 * unarchive accepts either the current or the first layout, each only at its exact length with its
 * own magic. It rejects a null incarnation or a negative integer.
 */
#include "cloudkit/CloudChangeToken.h"

#include <QtEndian>

namespace hortel {
namespace {

// Magic and version, the 16 incarnation bytes, then the sequence and the floor as big-endian 64-bit integers.
// The first format ended after the sequence.
const QByteArray magic = QByteArrayLiteral("HCT2");
const QByteArray firstMagic = QByteArrayLiteral("HCT1");
// 36 bytes, against 28 for the first layout, which lacks the floor.
constexpr qsizetype archiveBytes = 4 + 16 + 8 + 8;
constexpr qsizetype firstArchiveBytes = 4 + 16 + 8;

void appendInteger(QByteArray& bytes, qint64 value) {
    char integerBytes[8];
    qToBigEndian<qint64>(value, integerBytes);
    bytes.append(integerBytes, 8);
}

} // namespace

QByteArray CloudChangeToken::archive() const {
    QByteArray bytes = magic + incarnation.toRfc4122();
    appendInteger(bytes, sequence);
    appendInteger(bytes, floor);
    return bytes;
}

std::optional<CloudChangeToken> CloudChangeToken::unarchive(const QByteArray& bytes) {
    // The first layout is recognised only at exactly 28 bytes with the first magic. Anything else
    // must be exactly 36 bytes with the current magic.
    const bool first = bytes.size() == firstArchiveBytes && bytes.startsWith(firstMagic);
    if (!first && (bytes.size() != archiveBytes || !bytes.startsWith(magic)))
        return std::nullopt;
    CloudChangeToken token;
    // Offsets: incarnation at 4 to 19, sequence at 20 to 27, and floor at 28 to 35 in the current
    // layout only.
    token.incarnation = QUuid::fromRfc4122(QByteArrayView(bytes).sliced(4, 16));
    token.sequence = qFromBigEndian<qint64>(bytes.constData() + 20);
    token.floor = first ? 0 : qFromBigEndian<qint64>(bytes.constData() + 28);
    // A zero UUID, as from malformed bytes, and negative counters both read as no token.
    if (token.incarnation.isNull() || token.sequence < 0 || token.floor < 0)
        return std::nullopt;
    return token;
}

} // namespace hortel
