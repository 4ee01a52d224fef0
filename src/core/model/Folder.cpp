/*
 * Converts a folder to and from two JSON forms, a QJsonObject and a streamed compact text, and
 * compares and hashes it. The streamed pair fixes the member order to id, then name, which is the
 * sorted key order of the object form. Equality and hashing both look at the name in composed
 * form, so equal folders hash alike.
 */
#include "model/Folder.h"

#include "foundation/CompactReader.h"
#include "foundation/Json.h"
#include "model/TextEquality.h"

#include <QHashFunctions>

namespace hortel {

QJsonObject Folder::toJson() const {
    return QJsonObject{{QStringLiteral("id"), json::fromUuid(id)}, {QStringLiteral("name"), name}};
}

void Folder::writeJson(json::CompactWriter& writer) const {
    writer.beginObject();
    writer.key(QLatin1StringView("id"));
    writer.uuid(id);
    writer.key(QLatin1StringView("name"));
    writer.string(name);
    writer.endObject();
}

Folder Folder::fromJson(const QJsonObject& object) {
    Folder folder{.id = json::requireUuid(object, QStringLiteral("id"))};
    folder.name = json::requireString(object, QStringLiteral("name"));
    return folder;
}

Folder Folder::readJson(json::CompactReader& reader) {
    reader.beginObject();
    reader.key(QLatin1StringView("id"));
    Folder folder{.id = reader.uuid()};
    reader.key(QLatin1StringView("name"));
    folder.name = reader.string();
    reader.endObject();
    return folder;
}

bool operator==(const Folder& a, const Folder& b) {
    return a.id == b.id && canonicallyEqual(a.name, b.name);
}

bool identical(const Folder& a, const Folder& b) {
    return a.id == b.id && a.name == b.name;
}

// Hashes the composed name rather than its code units, so two folders equal under == get one hash
// even where identical() tells them apart.
size_t qHash(const Folder& folder, size_t seed) {
    return qHashMulti(seed, folder.id, canonicalHash(folder.name));
}

} // namespace hortel
