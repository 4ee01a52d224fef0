#include "model/CipherText.h"

#include "foundation/Json.h"

namespace hortel {

QJsonObject CipherText::toJson() const {
    return QJsonObject{{QStringLiteral("combined"), QString::fromLatin1(combined)}};
}

CipherText CipherText::fromJson(const QJsonObject& object) {
    // Characters outside Latin-1 become '?', which no base64 check accepts, like any other stray character.
    return CipherText{json::requireString(object, QStringLiteral("combined")).toLatin1()};
}

} // namespace hortel
