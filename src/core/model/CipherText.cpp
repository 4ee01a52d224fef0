#include "model/CipherText.h"

#include "foundation/Json.h"

namespace hortel {

QJsonObject CipherText::toJson() const {
    return QJsonObject{{QStringLiteral("combined"), combined}};
}

CipherText CipherText::fromJson(const QJsonObject& object) {
    return CipherText{json::requireString(object, QStringLiteral("combined"))};
}

} // namespace hortel
