#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstddef>

namespace hortel {
namespace json {
class CompactReader;
class CompactWriter;
} // namespace json

// A folder of the vault, identified by its id. Build with designated initialisers: Folder{.name = u"Bank"_s}.
struct Folder {
    QUuid id = QUuid::createUuid();
    // The record imposes no rule on the name; trimming and uniqueness belong to the store.
    QString name{};

    QJsonObject toJson() const;
    // Writes exactly the bytes of json::compact(toJson()).
    void writeJson(json::CompactWriter& writer) const;
    // Both members are required; others are ignored. Throws json::DecodeError.
    static Folder fromJson(const QJsonObject& object);
    // Reads exactly what writeJson writes; anything else throws json::NotCanonical.
    static Folder readJson(json::CompactReader& reader);

    friend bool operator==(const Folder& a, const Folder& b);
};

// Equal in every code unit of the name, where == compares names up to canonical equivalence.
bool identical(const Folder& a, const Folder& b);

size_t qHash(const Folder& folder, size_t seed = 0);

} // namespace hortel
