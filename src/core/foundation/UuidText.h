#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace hortel {

// Canonical text of a UUID: 36 characters, upper-case hexadecimal digits in groups 8-4-4-4-12.
QString uuidText(const QUuid& uuid);

// Reads exactly 36 characters in the 8-4-4-4-12 form, in either case; anything else gives no UUID.
std::optional<QUuid> parseUuidText(QStringView text);
// parseUuidText, only for the exact text uuidText writes (upper-case digits).
std::optional<QUuid> parseCanonicalUuidText(QStringView text);

} // namespace hortel
