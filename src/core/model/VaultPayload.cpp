/*
 * Converts a vault payload to and from JSON in two ways. toJson and fromJson build and read a
 * QJsonObject, while writeJson streams compact bytes straight into a writer, with keys in the
 * sorted order the object form uses. encodedForSealing is the route to sealing: it streams the
 * payload, may reuse sync-state bytes that are already encoded, and refuses output that could not
 * be sealed and read back. Optional members are written only when set, and fromJson reads a null
 * value the same as an absent key.
 */
#include "model/VaultPayload.h"

#include "foundation/CacheCheck.h"
#include "foundation/IsoDate.h"
#include "foundation/Json.h"
#include "foundation/SecureBytes.h"
#include "sync-model/VaultSyncError.h"

#include <QJsonArray>

namespace hortel {
namespace {

// Each item serialises itself through its own toJson, and the list order is kept.
template <typename T> QJsonArray arrayOf(const QList<T>& items) {
    QJsonArray array;
    for (const T& item : items)
        array.append(item.toJson());
    return array;
}

// Whatever json::toObject or T::fromJson throws for any element propagates, so no partial list is
// returned.
template <typename T> QList<T> listOf(const QJsonArray& array) {
    QList<T> items;
    items.reserve(array.size());
    for (const QJsonValue& value : array)
        items.append(T::fromJson(json::toObject(value)));
    return items;
}

// A key holding JSON null counts as missing, so "syncState": null leaves syncState empty instead
// of failing.
bool present(const QJsonObject& object, const QString& key) {
    return object.contains(key) && !object.value(key).isNull();
}

} // namespace

QJsonObject VaultPayload::toJson() const {
    QJsonObject object{{QStringLiteral("folders"), arrayOf(folders)}, {QStringLiteral("entries"), arrayOf(entries)}};
    if (syncState)
        object.insert(QStringLiteral("syncState"), syncState->toJson());
    if (syncOutbox)
        object.insert(QStringLiteral("syncOutbox"), arrayOf(*syncOutbox));
    if (syncSeen)
        object.insert(QStringLiteral("syncSeen"), QJsonArray::fromStringList(*syncSeen));
    if (cloudKitSync)
        object.insert(QStringLiteral("cloudKitSync"), cloudKitSync->toJson());
    return object;
}

// The two required arrays are read first. Each optional member is set only when present, so an
// absent list and an empty list stay distinct after a round trip.
VaultPayload VaultPayload::fromJson(const QJsonObject& object) {
    VaultPayload payload;
    payload.folders = listOf<Folder>(json::requireArray(object, QStringLiteral("folders")));
    payload.entries = listOf<VaultEntry>(json::requireArray(object, QStringLiteral("entries")));
    if (present(object, QStringLiteral("syncState")))
        payload.syncState = VaultSyncState::fromJson(json::requireObject(object, QStringLiteral("syncState")));
    if (present(object, QStringLiteral("syncOutbox")))
        payload.syncOutbox = listOf<SyncPendingFile>(json::requireArray(object, QStringLiteral("syncOutbox")));
    if (present(object, QStringLiteral("syncSeen"))) {
        QStringList seen;
        for (const QJsonValue& name : json::requireArray(object, QStringLiteral("syncSeen")))
            seen.append(json::toString(name));
        payload.syncSeen = seen;
    }
    if (present(object, QStringLiteral("cloudKitSync")))
        payload.cloudKitSync =
            VaultCloudKitSyncState::fromJson(json::requireObject(object, QStringLiteral("cloudKitSync")));
    return payload;
}

// Keys go out in alphabetical order (cloudKitSync, entries, folders, syncOutbox, syncSeen,
// syncState), matching a QJsonObject's sorted keys, which is why the order here differs from
// toJson.
void VaultPayload::writeJson(json::CompactWriter& writer, const EncodedSyncState* known) const {
    const auto list = [&writer](const char* name, const auto& items) {
        writer.key(QLatin1StringView(name));
        writer.beginArray();
        for (const auto& item : items)
            item.writeJson(writer);
        writer.endArray();
    };
    writer.beginObject();
    if (cloudKitSync) {
        writer.key(QLatin1StringView("cloudKitSync"));
        cloudKitSync->writeJson(writer);
    }
    list("entries", entries);
    list("folders", folders);
    if (syncOutbox)
        list("syncOutbox", *syncOutbox);
    if (syncSeen) {
        writer.key(QLatin1StringView("syncSeen"));
        writer.beginArray();
        for (const QString& name : *syncSeen)
            writer.string(name);
        writer.endArray();
    }
    if (syncState) {
        writer.key(QLatin1StringView("syncState"));
        // Bytes are reused only when known reports that it encodes this exact state; otherwise, or
        // without known, the state is serialised afresh.
        if (known && known->encodes(*syncState)) {
            // When cache checks are on, the reused bytes are compared with a fresh encoding, and
            // any difference is reported through cachecheck::mismatch.
            if constexpr (cachecheck::enabled) {
                json::CompactWriter fresh;
                syncState->writeJson(fresh);
                if (SecureBytes(fresh.take()).bytes() != known->bytes.bytes())
                    cachecheck::mismatch("the encoded revision state");
            }
            writer.encoded(known->bytes.bytes());
        } else {
            syncState->writeJson(writer);
        }
    }
    writer.endObject();
}

// Both failure routes become VaultSyncError::limit: a date the writer cannot express, and output
// larger than maximumJsonBytes.
QByteArray VaultPayload::encodedForSealing(const EncodedSyncState* known) const {
    json::CompactWriter writer;
    try {
        writeJson(writer, known);
    } catch (const isodate::UnwritableDate&) {
        // A date the format cannot hold: sealed, the vault would no longer open.
        throw VaultSyncError::limit();
    }
    // Exactly maximumJsonBytes is still accepted. 8388608 bytes plus the 28 bytes of nonce and tag
    // gives 8388636, the envelope's maximumPayloadBytes; one byte more is refused.
    if (writer.bytes().size() > maximumJsonBytes)
        throw VaultSyncError::limit();
    return writer.take();
}

} // namespace hortel
