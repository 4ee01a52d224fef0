/*
 * Builds, encodes, decodes and checks immutable revisions of folders and entries. A revision's id
 * is the digest of its body as writeBody emits it, with members in the order actor, ancestors,
 * counter, value. make derives the id that way, and validatedEncodedSize rewrites the body to
 * check it. toJson and writeJson produce the same bytes because QJsonObject keeps its keys sorted.
 * fromJson accepts any object of the right shape, while readJson accepts only the exact key order
 * that writeJson emits.
 */
#include "sync-model/SyncRevision.h"

#include "foundation/CompactReader.h"
#include "foundation/Json.h"
#include "foundation/UuidText.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/VaultSyncError.h"

#include <QJsonArray>

#include <algorithm>

namespace hortel {
namespace {

// A counter above maxRevisionCounter would turn negative in the qint64 cast, so it is refused as
// VaultSyncError::limit.
QJsonValue counterJson(quint64 counter) {
    if (counter > maxRevisionCounter)
        throw VaultSyncError::limit();
    return qint64(counter);
}

// Members sort as actor, ancestors, counter, (id,) value in the shared encoding.
QJsonObject bodyJson(const QString& actor, quint64 counter, const QStringList& ancestors,
                     const std::optional<QJsonObject>& value) {
    // The counter goes through counterJson, so toJson fails the same way writeJson does.
    QJsonObject body{{QStringLiteral("actor"), actor},
                     {QStringLiteral("counter"), counterJson(counter)},
                     {QStringLiteral("ancestors"), QJsonArray::fromStringList(ancestors)}};
    if (value)
        body.insert(QStringLiteral("value"), *value);
    return body;
}

// The body's shared encoding, written directly, with the id member when one is given; the counter must be in
// range.
template <typename T>
void writeBody(json::CompactWriter& writer, const QString& actor, quint64 counter, const QStringList& ancestors,
               const std::optional<T>& value, const QString* id = nullptr) {
    writer.beginObject();
    writer.key(QLatin1StringView("actor"));
    writer.string(actor);
    writer.key(QLatin1StringView("ancestors"));
    writer.beginArray();
    for (const QString& ancestor : ancestors)
        writer.string(ancestor);
    writer.endArray();
    writer.key(QLatin1StringView("counter"));
    writer.integer(qint64(counter));
    // Without an id, this is exactly the body whose digest is the id; with one, it is the full
    // revision encoding.
    if (id) {
        writer.key(QLatin1StringView("id"));
        writer.string(*id);
    }
    if (value) {
        writer.key(QLatin1StringView("value"));
        value->writeJson(writer);
    }
    writer.endObject();
}

// The revision's encoding is its body's with "id":"<64 digits>", inserted: the id is checked to be a digest.
constexpr qsizetype idMemberBytes = 72;

template <typename T>
SyncRevision<T> makeSorted(const std::optional<T>& value, const QString& actor, quint64 counter,
                           QStringList sortedAncestors) {
    // Checked before anything is written.
    if (counter > maxRevisionCounter)
        throw VaultSyncError::limit();
    // The value as it reads back from its shared encoding. The writer wipes that encoding as it goes.
    json::CompactWriter writer;
    std::optional<T> decoded;
    // The value is written and parsed back, so the body is hashed from the copy a peer would
    // decode rather than from the caller's object.
    if (value) {
        value->writeJson(writer);
        decoded = T::fromJson(json::parseObject(writer.bytes()));
        // Clears the writer so the body starts with empty output in the same writer.
        writer.clear();
    }
    writeBody(writer, actor, counter, sortedAncestors, decoded);
    // The digest covers the body without an id member.
    const QString id = SyncCoding::digest(writer.bytes());
    return SyncRevision<T>{.id = id,
                           .actor = actor,
                           .counter = counter,
                           .ancestors = std::move(sortedAncestors),
                           .value = std::move(decoded)};
}

bool validActorAndCounter(const QString& actor, quint64 counter) {
    // The legacy actor is valid only with counter 0. Any other actor must be UUID text with a
    // counter from 1 to maxRevisionCounter.
    if (actor == legacyActor)
        return counter == 0;
    return parseUuidText(actor).has_value() && counter >= 1 && counter <= maxRevisionCounter;
}

} // namespace

template <typename T>
SyncRevision<T> SyncRevision<T>::make(const std::optional<T>& value, const QString& actor, quint64 counter,
                                      const QSet<QString>& ancestors) {
    // The set already removes duplicates, and sorting makes the list strictly ascending, as
    // validate requires.
    QStringList sorted(ancestors.cbegin(), ancestors.cend());
    std::sort(sorted.begin(), sorted.end());
    return makeSorted(value, actor, counter, std::move(sorted));
}

template <typename T> void SyncRevision<T>::validate() const {
    validatedEncodedSize();
}

template <typename T> qsizetype SyncRevision<T>::validatedEncodedSize() const {
    // A malformed id, or more than 8192 ancestors, is invalid before any encoding is done.
    if (!SyncCoding::isDigest(id) || ancestors.size() > maxRevisionAncestors)
        throw VaultSyncError::invalid();
    // greater_equal finds any pair that is out of order or repeated, so both ["b","a"] and
    // ["a","a"] are rejected.
    if (std::adjacent_find(ancestors.cbegin(), ancestors.cend(), std::greater_equal<>()) != ancestors.cend())
        throw VaultSyncError::invalid();
    for (const QString& ancestor : ancestors) {
        // A revision may not list itself among its ancestors.
        if (!SyncCoding::isDigest(ancestor) || ancestor == id)
            throw VaultSyncError::invalid();
    }
    if (!validActorAndCounter(actor, counter))
        throw VaultSyncError::invalid();
    // The ancestors are now known to be sorted and distinct: the set that make would build. Whatever the writer
    // accepts reads back unchanged (it refuses a date that would not), so it encodes as make's decoded copy
    // would: the round trip is left out.
    json::CompactWriter writer;
    writeBody(writer, actor, counter, ancestors, value);
    // A revision whose content does not hash to its stored id is invalid.
    if (SyncCoding::digest(writer.bytes()) != id)
        throw VaultSyncError::invalid();
    // This is the body length plus the id member, which is the length writeJson emits for this
    // revision.
    return writer.bytes().size() + idMemberBytes;
}

template <typename T> QJsonObject SyncRevision<T>::toJson() const {
    QJsonObject object =
        bodyJson(actor, counter, ancestors, value ? std::optional(value->toJson()) : std::optional<QJsonObject>());
    object.insert(QStringLiteral("id"), id);
    return object;
}

template <typename T> void SyncRevision<T>::writeJson(json::CompactWriter& writer) const {
    // The same counter check as counterJson, so both encoders refuse the same revisions.
    if (counter > maxRevisionCounter)
        throw VaultSyncError::limit();
    writeBody(writer, actor, counter, ancestors, value, &id);
}

template <typename T> SyncRevision<T> SyncRevision<T>::fromJson(const QJsonObject& object) {
    SyncRevision revision;
    revision.id = json::requireString(object, QStringLiteral("id"));
    revision.actor = json::requireString(object, QStringLiteral("actor"));
    const qint64 counter = json::requireInteger(object, QStringLiteral("counter"));
    // Checked before the unsigned cast, so -1 cannot wrap to a huge counter.
    if (counter < 0)
        throw json::DecodeError("counter: negative");
    revision.counter = quint64(counter);
    const QJsonArray ancestors = json::requireArray(object, QStringLiteral("ancestors"));
    revision.ancestors.reserve(ancestors.size());
    for (const QJsonValue& ancestor : ancestors)
        revision.ancestors.append(json::toString(ancestor));
    // An explicit null value is read as a deletion, the same as an absent key.
    if (const auto it = object.constFind(QStringLiteral("value")); it != object.constEnd() && !it->isNull())
        revision.value = T::fromJson(json::toObject(*it));
    return revision;
}

template <typename T> SyncRevision<T> SyncRevision<T>::readJson(json::CompactReader& reader) {
    SyncRevision revision;
    reader.beginObject();
    // Each key must come at this exact position; the reader throws for any other order or name.
    reader.key(QLatin1StringView("actor"));
    revision.actor = reader.string();
    reader.key(QLatin1StringView("ancestors"));
    reader.beginArray();
    while (reader.hasNext())
        revision.ancestors.append(reader.string());
    reader.endArray();
    reader.key(QLatin1StringView("counter"));
    const qint64 counter = reader.integer();
    if (counter < 0)
        throw json::NotCanonical();
    revision.counter = quint64(counter);
    reader.key(QLatin1StringView("id"));
    revision.id = reader.string();
    // "value" may be absent, which reads as a deletion.
    if (reader.optionalKey(QLatin1StringView("value")))
        revision.value = T::readJson(reader);
    reader.endObject();
    return revision;
}

// Explicit instantiations for the two value types, since the member definitions exist only in this
// file.
template struct SyncRevision<Folder>;
template struct SyncRevision<VaultEntry>;

} // namespace hortel
