#include "sync-model/VaultSyncState.h"

#include "foundation/Json.h"
#include "foundation/UuidText.h"
#include "sync-model/RevisionJoin.h"
#include "sync-model/VaultSyncError.h"

#include <QJsonArray>

#include <algorithm>

namespace hortel {
namespace {

template <typename T> void checkRegisters(const VaultSyncState::Registers<T>& registers, qint64& records) {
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
        for (const auto& head : heads) {
            head.validate();
            records += head.ancestors.size() + 1;
            if (head.value && head.value->id != *origin)
                throw VaultSyncError::invalid();
        }
    }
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
    if (schema != currentSchema || entries.size() > maxEntryRegisters || folders.size() > maxFolderRegisters)
        throw VaultSyncError::limit();
    qint64 records = 0;
    checkRegisters(entries, records);
    checkRegisters(folders, records);
    if (records > maxRevisionRecords)
        throw VaultSyncError::limit();
    if (json::compact(toJson()).size() > maxEncodedBytes)
        throw VaultSyncError::limit();
}

VaultSyncState VaultSyncState::merging(const VaultSyncState& other) const {
    validate();
    other.validate();
    VaultSyncState result = *this;
    joinInto(result.entries, other.entries);
    joinInto(result.folders, other.folders);
    result.validate();
    return result;
}

QJsonObject VaultSyncState::toJson() const {
    return QJsonObject{{QStringLiteral("schema"), schema},
                       {QStringLiteral("entries"), registersJson(entries)},
                       {QStringLiteral("folders"), registersJson(folders)}};
}

VaultSyncState VaultSyncState::fromJson(const QJsonObject& object) {
    VaultSyncState state;
    state.schema = json::requireInteger(object, QStringLiteral("schema"));
    state.entries = registersFromJson<VaultEntry>(json::requireObject(object, QStringLiteral("entries")));
    state.folders = registersFromJson<Folder>(json::requireObject(object, QStringLiteral("folders")));
    return state;
}

} // namespace hortel
