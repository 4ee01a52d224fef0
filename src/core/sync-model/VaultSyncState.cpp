#include "sync-model/VaultSyncState.h"

#include "foundation/CacheCheck.h"
#include "foundation/Json.h"
#include "foundation/UuidText.h"
#include "sync-model/RevisionJoin.h"
#include "sync-model/VaultSyncError.h"
#include "sync-model/VaultSyncStateChecks.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>

namespace hortel {
namespace detail {

// Keys are canonical and ids are digests by the time a register's length is summed, so the length of its shared
// encoding follows from the revisions' own.
namespace {

// Whether the head is one of the trusted heads of its register, by id and then by content, code unit for code
// unit: a received head that reuses a known id with other content, or with another spelling of the same text, is
// validated, and fails there as its id is not its digest.
template <typename T> bool trustedHead(const SyncRevision<T>& head, const VaultSyncState::Heads<T>* trusted) {
    if (!trusted)
        return false;
    for (const SyncRevision<T>& candidate : *trusted) {
        if (candidate.id == head.id)
            return identical(candidate, head);
    }
    return false;
}

// The size of a revision checked before: in the sizes being filled, or else in the shared ones.
const qsizetype* knownSize(const QString& id, const EncodedSizes& sizes, const EncodedSizes* shared) {
    if (const auto it = sizes.constFind(id); it != sizes.constEnd())
        return &*it;
    if (shared) {
        if (const auto it = shared->constFind(id); it != shared->constEnd())
            return &*it;
    }
    return nullptr;
}

} // namespace

template <typename T>
StateTotals checkRegister(const QString& key, const VaultSyncState::Heads<T>& heads, EncodedSizes& sizes, Known known,
                          const VaultSyncState::Heads<T>* trusted, const EncodedSizes* shared) {
    const auto origin = parseCanonicalUuidText(key);
    if (!origin)
        throw VaultSyncError::limit();
    if (heads.isEmpty() || heads.size() > VaultSyncState::maxHeadsPerRegister)
        throw VaultSyncError::limit();
    const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
    if (std::adjacent_find(heads.cbegin(), heads.cend(), std::not_fn(byId)) != heads.cend())
        throw VaultSyncError::invalid();
    if (heads.size() == 1) {
        // The usual register: no set to build for one id.
        if (heads.first().ancestors.contains(heads.first().id))
            throw VaultSyncError::invalid();
    } else {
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
    }
    StateTotals totals{0, registerFrameBytes + heads.size() - 1};
    for (const auto& head : heads) {
        const qsizetype* size = known == Known::none ? nullptr : knownSize(head.id, sizes, shared);
        if (size && known == Known::byContent && !trustedHead(head, trusted))
            size = nullptr;
        if (size) {
            totals.bytes += *size;
        } else {
            const qsizetype validated = head.validatedEncodedSize();
            sizes.insert(head.id, validated);
            totals.bytes += validated;
        }
        totals.records += head.ancestors.size() + 1;
        if (head.value && head.value->id != *origin)
            throw VaultSyncError::invalid();
    }
    return totals;
}

template StateTotals checkRegister(const QString&, const VaultSyncState::Heads<VaultEntry>&, EncodedSizes&, Known,
                                   const VaultSyncState::Heads<VaultEntry>*, const EncodedSizes*);
template StateTotals checkRegister(const QString&, const VaultSyncState::Heads<Folder>&, EncodedSizes&, Known,
                                   const VaultSyncState::Heads<Folder>*, const EncodedSizes*);

namespace {

// Checks one map in the fixed order and adds its records and the length of its encoding. The trusted map, sorted
// alike, is walked alongside.
template <typename T>
void checkRegisters(const VaultSyncState::Registers<T>& registers, StateTotals& totals, EncodedSizes& sizes,
                    Known known, const VaultSyncState::Registers<T>* trusted, const EncodedSizes* shared) {
    totals.bytes += mapFrameBytes(registers.size());
    auto trustedIt = trusted ? trusted->cbegin() : typename VaultSyncState::Registers<T>::const_iterator();
    for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
        const VaultSyncState::Heads<T>* trustedHeads = nullptr;
        if (trusted) {
            while (trustedIt != trusted->cend() && trustedIt.key() < it.key())
                ++trustedIt;
            if (trustedIt != trusted->cend() && trustedIt.key() == it.key())
                trustedHeads = &*trustedIt;
        }
        const StateTotals one = checkRegister(it.key(), it.value(), sizes, known, trustedHeads, shared);
        totals.records += one.records;
        totals.bytes += one.bytes;
    }
}

} // namespace

// The encoded size is summed rather than encoded: the shared encoding of the state is its frame around the
// encodings of its revisions.
StateTotals checkState(const VaultSyncState& state, EncodedSizes& sizes, Known known, const VaultSyncState* trusted,
                       const EncodedSizes* shared) {
    if (state.schema != VaultSyncState::currentSchema || state.entries.size() > VaultSyncState::maxEntryRegisters ||
        state.folders.size() > VaultSyncState::maxFolderRegisters)
        throw VaultSyncError::limit();
    StateTotals totals{0, stateFrameBytes};
    checkRegisters(state.entries, totals, sizes, known, trusted ? &trusted->entries : nullptr, shared);
    checkRegisters(state.folders, totals, sizes, known, trusted ? &trusted->folders : nullptr, shared);
    checkTotals(totals);
    return totals;
}

template <typename T>
StateTotals registerChange(const QString& key, const VaultSyncState::Heads<T>* before,
                           const VaultSyncState::Heads<T>& after, EncodedSizes& sizes) {
    StateTotals change = checkRegister(key, after, sizes, Known::byId);
    if (before) {
        const StateTotals old = checkRegister(key, *before, sizes, Known::byId);
        change.records -= old.records;
        change.bytes -= old.bytes;
    }
    return change;
}

template StateTotals registerChange(const QString&, const VaultSyncState::Heads<VaultEntry>*,
                                    const VaultSyncState::Heads<VaultEntry>&, EncodedSizes&);
template StateTotals registerChange(const QString&, const VaultSyncState::Heads<Folder>*,
                                    const VaultSyncState::Heads<Folder>&, EncodedSizes&);

void checkTotals(const StateTotals& totals) {
    if (totals.records > VaultSyncState::maxRevisionRecords)
        throw VaultSyncError::limit();
    if (totals.bytes > VaultSyncState::maxEncodedBytes)
        throw VaultSyncError::limit();
}

} // namespace detail

namespace {

template <typename T> void joinInto(VaultSyncState::Registers<T>& result, const VaultSyncState::Registers<T>& other) {
    for (auto it = other.cbegin(); it != other.cend(); ++it)
        result.insert(it.key(), detail::joined(result.value(it.key()), it.value()));
}

// Whether joining every register of `other` leaves `registers` as they are. The join's own errors pass. A valid
// register joined with itself is itself, so equal lists (as a rule shared ones) need no join.
template <typename T>
bool absorbedRegisters(const VaultSyncState::Registers<T>& registers, const VaultSyncState::Registers<T>& other) {
    for (auto it = other.cbegin(); it != other.cend(); ++it) {
        const auto existing = registers.constFind(it.key());
        if (existing == registers.cend())
            return false;
        if (*existing != it.value() && detail::joined(*existing, it.value()) != *existing)
            return false;
    }
    return true;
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
    detail::EncodedSizes sizes;
    detail::checkState(*this, sizes, detail::Known::none);
}

void VaultSyncState::validate(CheckedRevisions& checked) const {
    cachecheck::verified(
        "the revisions already validated", [&] { detail::checkState(*this, checked, detail::Known::byId); },
        [&] { validate(); });
}

VaultSyncState VaultSyncState::merging(const VaultSyncState& other) const {
    detail::EncodedSizes sizes;
    detail::checkState(*this, sizes, detail::Known::none);
    detail::checkState(other, sizes, detail::Known::none);
    VaultSyncState result = *this;
    joinInto(result.entries, other.entries);
    joinInto(result.folders, other.folders);
    // Every head of the result is a copy of a head validated above (the join keeps one of two equal ones), so
    // only the register rules and the totals can fail: the same outcome as validating it afresh.
    detail::checkState(result, sizes, detail::Known::byId);
    return result;
}

bool VaultSyncState::absorbs(const VaultSyncState& other) const {
    return cachecheck::verified(
        "the check of a state already validated",
        [&] {
            if (absorbedRegisters(entries, other.entries) && absorbedRegisters(folders, other.folders))
                return true;
            // Something would change: merging decides between its own error and a result that differs.
            return merging(other) == *this;
        },
        [&] { return merging(other) == *this; });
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
