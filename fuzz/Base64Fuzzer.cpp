/*
 * Checks the strict base64 reader against Qt's strict decoder, and checks the writer against Qt's
 * encoder. The raw input is read once as text to decode and once as bytes to encode.
 */
#include "FuzzCheck.h"

#include "foundation/Base64.h"

#include <QString>

using namespace hortel;
using fuzz::require;

// The strict reader accepts exactly the texts that Qt decodes strictly and encodes back to the same characters;
// its size checks agree with it, and every byte string round-trips.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text = fuzz::bytesOf(data, size);
    const std::optional<QByteArray> decoded = base64::decode(text);
    const std::optional<qsizetype> counted = base64::decodedSize(QByteArrayView(text));
    const QString wide = QString::fromLatin1(text);
    // The size check must fail exactly where decode fails, and otherwise it must give the decoded
    // size.
    require(counted == (decoded ? std::optional(decoded->size()) : std::nullopt), "decodedSize agrees with decode");
    require(base64::decodedSize(QStringView(wide)) == counted, "the UTF-16 size check agrees with the bytes'");

    const auto qt = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // For example, "Zg==" decodes to "f" and encodes back to "Zg==", so it is canonical. "Zh=="
    // can never encode back to itself, so the reader must refuse it.
    const bool canonical = qt.decodingStatus == QByteArray::Base64DecodingStatus::Ok && qt.decoded.toBase64() == text;
    require(decoded.has_value() == canonical, "accepted exactly when canonical");
    if (decoded) {
        require(*decoded == qt.decoded, "decodes to Qt's bytes");
        require(base64::encode(*decoded) == text, "encodes back to the text");
    }

    const QByteArray encoded = base64::encode(text);
    require(encoded == text.toBase64(), "encodes as Qt does");
    require(encoded.size() == base64::encodedLength(text.size()), "encodedLength is the text's length");
    // The buffer is sized from the encoded length, so encodeInto gets exactly the room it needs.
    QByteArray inPlace(encoded.size(), '\0');
    base64::encodeInto(text, inPlace.data());
    require(inPlace == encoded, "encodeInto writes the same text");
    require(base64::decode(encoded) == text, "every byte string round-trips");
    return 0;
}
