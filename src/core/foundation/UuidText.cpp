#include "foundation/UuidText.h"

#include <algorithm>

namespace hortel {

QString uuidText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuidText(QStringView text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? c != u'-' : !isxdigit(c.unicode() < 128 ? char(c.unicode()) : 'x'))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return uuid;
}

std::optional<QUuid> parseCanonicalUuidText(QStringView text) {
    // Lower-case digits are the one way a parsable text can differ from what uuidText writes.
    const bool lowerCase = std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'a' && c <= u'f'; });
    if (lowerCase)
        return std::nullopt;
    return parseUuidText(text);
}

} // namespace hortel
