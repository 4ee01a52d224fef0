/*
 * Reads a vault sync state straight from its shared compact encoding and falls back to the general
 * JSON reading whenever the bytes are not in exactly that form. readRegisters reads one register
 * map and rejects keys that are out of order or repeated. readJson expects the keys entries,
 * folders and schema in that fixed order. decode tries the direct reader first and hands its
 * result to cachecheck::verified, with the general reading as the other side and identicalStates
 * as the comparison.
 */
#include "foundation/CacheCheck.h"
#include "foundation/CompactReader.h"
#include "foundation/Json.h"
#include "sync-model/VaultSyncState.h"

namespace hortel {
namespace {

// A map's keys come in the writer's order, strictly ascending by UTF-16 code units: no key twice.
template <typename T> VaultSyncState::Registers<T> readRegisters(json::CompactReader& reader) {
    VaultSyncState::Registers<T> registers;
    reader.beginObject();
    QString previous;
    while (reader.hasNext()) {
        QString key = reader.key();
        // The first key has nothing before it to compare with. After that, an equal or smaller key
        // throws: "B" followed by "A" is rejected, and so is "B" followed by "B".
        if (!registers.isEmpty() && !(previous < key))
            throw json::NotCanonical();
        VaultSyncState::Heads<T> heads;
        reader.beginArray();
        while (reader.hasNext())
            heads.append(SyncRevision<T>::readJson(reader));
        reader.endArray();
        previous = key;
        // Keys arrive in ascending order, so each new register goes at the end of the map.
        registers.insert(registers.cend(), std::move(key), std::move(heads));
    }
    reader.endObject();
    return registers;
}

// Equal, and equal to the byte: text equality alone would let a differently composed text pass.
bool identicalStates(const VaultSyncState& a, const VaultSyncState& b) {
    // Equal states can still encode differently, so the bytes written by each side are compared as
    // well.
    if (!(a == b))
        return false;
    json::CompactWriter first;
    json::CompactWriter second;
    a.writeJson(first);
    b.writeJson(second);
    return first.bytes() == second.bytes();
}

} // namespace

VaultSyncState VaultSyncState::readJson(json::CompactReader& reader) {
    VaultSyncState state;
    reader.beginObject();
    reader.key(QLatin1StringView("entries"));
    state.entries = readRegisters<VaultEntry>(reader);
    reader.key(QLatin1StringView("folders"));
    state.folders = readRegisters<Folder>(reader);
    reader.key(QLatin1StringView("schema"));
    state.schema = reader.integer();
    reader.endObject();
    return state;
}

VaultSyncState VaultSyncState::decode(const QByteArray& bytes) {
    const auto general = [&bytes] { return fromJson(json::parseObject(bytes)); };
    VaultSyncState state;
    try {
        json::CompactReader reader(bytes);
        state = readJson(reader);
        reader.finish();
    } catch (const json::NotCanonical&) {
        return general();
    }
    return cachecheck::verified(
        "the direct reading of a compact state", [&state] { return std::move(state); }, general, identicalStates);
}

} // namespace hortel
