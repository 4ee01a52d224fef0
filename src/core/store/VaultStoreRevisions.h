#pragma once

// Helpers of the store's revision side, shared by its source files; not for the store's users.

#include "foundation/IsoDate.h"
#include "foundation/Json.h"
#include "foundation/MessageError.h"
#include "foundation/UuidText.h"
#include "sync-model/SyncProjection.h"
#include "sync-model/VaultSyncError.h"
#include "sync-model/VaultSyncState.h"

#include <exception>
#include <optional>

namespace hortel::storerevisions {

// The text of an error as the user reads it. A sync record that does not decode, or whose value has no text that
// reads back, is a damaged state.
inline QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MessageError& known) {
        return known.message();
    } catch (const json::DecodeError&) {
        return VaultSyncError::invalid().message();
    } catch (const isodate::UnwritableDate&) {
        return VaultSyncError::invalid().message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Dateizugriff oder Verarbeitung fehlgeschlagen.");
    }
}

// Folders and entries take the same road through the revision state; these name each one's side of it.
template <typename T> struct Kind;

template <> struct Kind<VaultEntry> {
    static const VaultSyncState::Registers<VaultEntry>& registers(const VaultSyncState& state) { return state.entries; }
    static const QHash<QUuid, SyncReference>& references(const SyncProjection& projection) {
        return projection.entryReferences;
    }
    static void record(VaultSyncState& state, const QUuid& origin, const std::optional<VaultEntry>& value,
                       const QSet<QString>& observing, const QUuid& actor, quint64 counter,
                       VaultSyncState::CheckedRevisions& checked) {
        state.setEntry(origin, value, observing, actor, counter, checked);
    }
};

template <> struct Kind<Folder> {
    static const VaultSyncState::Registers<Folder>& registers(const VaultSyncState& state) { return state.folders; }
    static const QHash<QUuid, SyncReference>& references(const SyncProjection& projection) {
        return projection.folderReferences;
    }
    static void record(VaultSyncState& state, const QUuid& origin, const std::optional<Folder>& value,
                       const QSet<QString>& observing, const QUuid& actor, quint64 counter,
                       VaultSyncState::CheckedRevisions& checked) {
        state.setFolder(origin, value, observing, actor, counter, checked);
    }
};

// The head of the register that a reference names, or nothing when it is gone.
template <typename T> const SyncRevision<T>* referencedHead(const VaultSyncState& state, const SyncReference& ref) {
    const auto& registers = Kind<T>::registers(state);
    const auto it = registers.constFind(uuidText(ref.origin));
    if (it == registers.cend())
        return nullptr;
    for (const SyncRevision<T>& head : *it) {
        if (head.id == ref.revision)
            return &head;
    }
    return nullptr;
}

// The stored value behind a shown item, carrying the shown id; the item itself when nothing stands behind it.
template <typename T> T rawValue(const VaultSyncState& state, const SyncProjection& projection, const T& shown) {
    const auto ref = Kind<T>::references(projection).constFind(shown.id);
    if (ref == Kind<T>::references(projection).cend())
        return shown;
    const SyncRevision<T>* head = referencedHead<T>(state, *ref);
    if (!head || !head->value)
        return shown;
    T value = *head->value;
    value.id = shown.id;
    return value;
}

// The register origin of a listed folder, or its own id.
inline QUuid logicalFolder(const SyncProjection& projection, const QUuid& id) {
    const auto ref = projection.folderReferences.constFind(id);
    return ref == projection.folderReferences.cend() ? id : ref->origin;
}

} // namespace hortel::storerevisions
