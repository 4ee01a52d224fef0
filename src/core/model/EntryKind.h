#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace hortel {

// What an entry holds. The raw value is its identity and its JSON form.
enum class EntryKind {
    login,
    secret,
    bankAccount,
};

// In the order in which the kinds are offered.
inline constexpr std::array<EntryKind, 3> allEntryKinds = {EntryKind::login, EntryKind::secret, EntryKind::bankAccount};

QString rawValue(EntryKind kind);
QString label(EntryKind kind);
// Name of the kind's symbol image.
QString icon(EntryKind kind);
// Matches the raw values exactly, letter case included.
std::optional<EntryKind> entryKind(QStringView rawValue);

QJsonValue toJson(EntryKind kind);
// Throws json::DecodeError for anything but one of the three raw values.
EntryKind entryKindFromJson(const QJsonValue& value);

} // namespace hortel
