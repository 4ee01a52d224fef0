#include "cloudkit/CloudChangeToken.h"

#include <QtEndian>

namespace hortel {
namespace {

// Magic and version, then the 16 incarnation bytes and the sequence as a big-endian 64-bit integer.
const QByteArray magic = QByteArrayLiteral("HCT1");
constexpr qsizetype archiveBytes = 4 + 16 + 8;

} // namespace

QByteArray CloudChangeToken::archive() const {
    QByteArray bytes = magic + incarnation.toRfc4122();
    char sequenceBytes[8];
    qToBigEndian<qint64>(sequence, sequenceBytes);
    bytes.append(sequenceBytes, 8);
    return bytes;
}

std::optional<CloudChangeToken> CloudChangeToken::unarchive(const QByteArray& bytes) {
    if (bytes.size() != archiveBytes || !bytes.startsWith(magic))
        return std::nullopt;
    CloudChangeToken token;
    token.incarnation = QUuid::fromRfc4122(QByteArrayView(bytes).sliced(4, 16));
    token.sequence = qFromBigEndian<qint64>(bytes.constData() + 20);
    if (token.incarnation.isNull() || token.sequence < 0)
        return std::nullopt;
    return token;
}

} // namespace hortel
