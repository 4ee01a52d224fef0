#include "foundation/UuidText.h"

#include "foundation/HexDigit.h"

#include <algorithm>

namespace hortel {

QString uuidText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuidText(QStringView text) {
    if (text.size() != 36)
        return std::nullopt;
    // Read straight into the 16 bytes: registers are keyed by this text and read on every save.
    char bytes[16];
    int nibbles = 0;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
            continue;
        }
        const int value = hexDigitValue(c);
        if (value < 0)
            return std::nullopt;
        if (nibbles % 2 == 0)
            bytes[nibbles / 2] = char(value << 4);
        else
            bytes[nibbles / 2] = char(bytes[nibbles / 2] | value);
        ++nibbles;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

std::optional<QUuid> parseCanonicalUuidText(QStringView text) {
    // Lower-case digits are the one way a parsable text can differ from what uuidText writes.
    const bool lowerCase = std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'a' && c <= u'f'; });
    if (lowerCase)
        return std::nullopt;
    return parseUuidText(text);
}

} // namespace hortel
