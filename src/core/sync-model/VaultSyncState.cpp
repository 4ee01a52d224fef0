#include "sync-model/VaultSyncState.h"

#include "foundation/Json.h"
#include "foundation/UuidText.h"
#include "sync-model/RevisionJoin.h"
#include "sync-model/VaultSyncError.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>

namespace hortel {
namespace {

// Shared encoding lengths of revisions that passed their own validation, by id. Equal ids stand for equal
// bytes: the id is their digest.
using EncodedSizes = QHash<QString, qsizetype>;

// The parts of the state's shared encoding around its registers, {"entries":…,"folders":…,"schema":1}, and
// around one register, "<36-character key>":[…].
constexpr qsizetype stateFrameBytes = 34;
constexpr qsizetype registerFrameBytes = 41;

// Checks one map in the fixed order and adds its records. Gives the length of the map's shared encoding: keys
// are canonical and ids are digests by then, so the length follows from the revisions' own. With headsValid,
// every head is a copy of one that passed validation with its size in `sizes`; only register rules are checked.
template <typename T>
qsizetype checkRegisters(const VaultSyncState::Registers<T>& registers, qint64& records, EncodedSizes& sizes,
                         bool headsValid) {
    qsizetype bytes = 2 + std::max<qsizetype>(registers.size() - 1, 0);
    for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
        const QString& key = it.key();
        const auto& heads = it.value();
        const auto origin = parseUuidText(key);
        if (!origin || uuidText(*origin) != key)
            throw VaultSyncError::limit();
        if (heads.isEmpty() || heads.size() > VaultSyncState::maxHeadsPerRegister)
            throw VaultSyncError::limit();
        const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
        if (std::adjacent_find(heads.cbegin(), heads.cend(), std::not_fn(byId)) != heads.cend())
            throw VaultSyncError::invalid();
        // At most 32 heads: a small set, probed once per ancestor.
        QSet<QString> headIds;
        for (const auto& head : heads)
            headIds.insert(head.id);
        for (const auto& head : heads) {
            for (const QString& ancestor : head.ancestors) {
                if (headIds.contains(ancestor))
                    throw VaultSyncError::invalid();
            }
        }
        bytes += registerFrameBytes + heads.size() - 1;
        for (const auto& head : heads) {
            const auto known = headsValid ? sizes.constFind(head.id) : sizes.constEnd();
            if (known != sizes.constEnd()) {
                bytes += *known;
            } else {
                const qsizetype size = head.validatedEncodedSize();
                sizes.insert(head.id, size);
                bytes += size;
            }
            records += head.ancestors.size() + 1;
            if (head.value && head.value->id != *origin)
                throw VaultSyncError::invalid();
        }
    }
    return bytes;
}

// The whole check of validate(). The encoded size is summed rather than encoded: the shared encoding of the
// state is its frame around the encodings of its revisions.
void checkState(const VaultSyncState& state, EncodedSizes& sizes, bool headsValid) {
    if (state.schema != VaultSyncState::currentSchema || state.entries.size() > VaultSyncState::maxEntryRegisters ||
        state.folders.size() > VaultSyncState::maxFolderRegisters)
        throw VaultSyncError::limit();
    qint64 records = 0;
    qsizetype bytes = stateFrameBytes;
    bytes += checkRegisters(state.entries, records, sizes, headsValid);
    bytes += checkRegisters(state.folders, records, sizes, headsValid);
    if (records > VaultSyncState::maxRevisionRecords)
        throw VaultSyncError::limit();
    if (bytes > VaultSyncState::maxEncodedBytes)
        throw VaultSyncError::limit();
}

template <typename T> void joinInto(VaultSyncState::Registers<T>& result, const VaultSyncState::Registers<T>& other) {
    for (auto it = other.cbegin(); it != other.cend(); ++it)
        result.insert(it.key(), detail::joined(result.value(it.key()), it.value()));
}

template <typename T> QJsonObject registersJson(const VaultSyncState::Registers<T>& registers) {
    QJsonObject object;
    for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
        QJsonArray heads;
        for (const auto& head : it.value())
            heads.append(head.toJson());
        object.insert(it.key(), heads);
    }
    return object;
}

// A map's keys sort as QJsonObject sorts its member names, by UTF-16 code units.
template <typename T> void writeRegisters(json::CompactWriter& writer, const VaultSyncState::Registers<T>& registers) {
    writer.beginObject();
    for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
        writer.key(QStringView(it.key()));
        writer.beginArray();
        for (const auto& head : it.value())
            head.writeJson(writer);
        writer.endArray();
    }
    writer.endObject();
}

template <typename T> VaultSyncState::Registers<T> registersFromJson(const QJsonObject& object) {
    VaultSyncState::Registers<T> registers;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it->isArray())
            throw json::DecodeError("register: expected an array");
        const QJsonArray array = it->toArray();
        VaultSyncState::Heads<T> heads;
        heads.reserve(array.size());
        for (const QJsonValue& head : array)
            heads.append(SyncRevision<T>::fromJson(json::toObject(head)));
        registers.insert(it.key(), std::move(heads));
    }
    return registers;
}

} // namespace

void VaultSyncState::validate() const {
    EncodedSizes sizes;
    checkState(*this, sizes, false);
}

VaultSyncState VaultSyncState::merging(const VaultSyncState& other) const {
    EncodedSizes sizes;
    checkState(*this, sizes, false);
    checkState(other, sizes, false);
    VaultSyncState result = *this;
    joinInto(result.entries, other.entries);
    joinInto(result.folders, other.folders);
    // Every head of the result is a copy of a head validated above (the join keeps one of two equal ones), so
    // only the register rules and the totals can fail: the same outcome as validating it afresh.
    checkState(result, sizes, true);
    return result;
}

QJsonObject VaultSyncState::toJson() const {
    return QJsonObject{{QStringLiteral("schema"), schema},
                       {QStringLiteral("entries"), registersJson(entries)},
                       {QStringLiteral("folders"), registersJson(folders)}};
}

void VaultSyncState::writeJson(json::CompactWriter& writer) const {
    writer.beginObject();
    writer.key(QLatin1StringView("entries"));
    writeRegisters(writer, entries);
    writer.key(QLatin1StringView("folders"));
    writeRegisters(writer, folders);
    writer.key(QLatin1StringView("schema"));
    writer.integer(schema);
    writer.endObject();
}

VaultSyncState VaultSyncState::fromJson(const QJsonObject& object) {
    VaultSyncState state;
    state.schema = json::requireInteger(object, QStringLiteral("schema"));
    state.entries = registersFromJson<VaultEntry>(json::requireObject(object, QStringLiteral("entries")));
    state.folders = registersFromJson<Folder>(json::requireObject(object, QStringLiteral("folders")));
    return state;
}

} // namespace hortel
