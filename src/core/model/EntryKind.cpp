/*
 * Keeps each entry kind's stored name, German label and icon name in one table indexed by the
 * enumeration, and reads a kind back by matching the stored name. The JSON form of a kind is its
 * stored name.
 */
#include "model/EntryKind.h"

#include "foundation/Json.h"

namespace hortel {
namespace {

struct KindText {
    const char* raw;
    const char* label;
    const char* icon;
};

// Indexed by the enumeration's value.
constexpr KindText kindTexts[] = {
    {"login", "Zugangsdaten", "key.fill"},
    {"secret", "Schlüssel & Signatur", "key.horizontal.fill"},
    {"bankAccount", "Bankkonto", "building.columns.fill"},
};

const KindText& texts(EntryKind kind) {
    return kindTexts[size_t(kind)];
}

} // namespace

QString rawValue(EntryKind kind) {
    return QString::fromLatin1(texts(kind).raw);
}
QString label(EntryKind kind) {
    // Labels are read as UTF-8 because some contain non-ASCII letters; stored names and icon names
    // are read as Latin-1.
    return QString::fromUtf8(texts(kind).label);
}
QString icon(EntryKind kind) {
    return QString::fromLatin1(texts(kind).icon);
}

std::optional<EntryKind> entryKind(QStringView text) {
    for (const EntryKind kind : allEntryKinds) {
        if (QLatin1StringView(texts(kind).raw) == text)
            return kind;
    }
    return std::nullopt;
}

QJsonValue toJson(EntryKind kind) {
    return rawValue(kind);
}

EntryKind entryKindFromJson(const QJsonValue& value) {
    // A text that matches no stored name throws DecodeError; no default kind is chosen.
    const auto kind = entryKind(json::toString(value));
    if (!kind)
        throw json::DecodeError("kind: unknown value");
    return *kind;
}

} // namespace hortel
