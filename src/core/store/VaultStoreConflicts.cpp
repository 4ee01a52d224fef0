#include "store/VaultStore.h"

#include "store/VaultStoreRevisions.h"

#include <algorithm>

namespace hortel {

using storerevisions::Kind;

namespace {

// The register behind a shown item: nothing without a revision state or a reference.
template <typename T> const VaultSyncState::Heads<T>* shownRegister(const VaultPayload& vault, const QUuid& id) {
    if (!vault.syncState)
        return nullptr;
    const SyncProjection projection = vault.syncState->projection();
    const auto ref = Kind<T>::references(projection).constFind(id);
    if (ref == Kind<T>::references(projection).cend())
        return nullptr;
    const auto& registers = Kind<T>::registers(*vault.syncState);
    const auto it = registers.constFind(uuidText(ref->origin));
    return it == registers.cend() ? nullptr : &*it;
}

template <typename T> bool hasConflict(const VaultPayload& vault, const QUuid& id) {
    const auto* heads = shownRegister<T>(vault, id);
    return heads && heads->size() > 1;
}

template <typename T> bool hasDeletionConflict(const VaultPayload& vault, const QUuid& id) {
    const auto* heads = shownRegister<T>(vault, id);
    return heads && std::any_of(heads->cbegin(), heads->cend(), [](const auto& head) { return !head.value; });
}

template <typename T> T rawForEditing(const VaultPayload& vault, const T& shown) {
    if (!vault.syncState)
        return shown;
    return storerevisions::rawValue(*vault.syncState, vault.syncState->projection(), shown);
}

// Records over every head of the shown item's register; see resolveEntryConflict.
template <typename T> bool resolveConflict(VaultStore& store, const QUuid& id, bool keepBoth, bool deleting) {
    if (!store.requireUnlocked() || !store.vault().syncState)
        return false;
    VaultSyncState state = *store.vault().syncState;
    const SyncProjection projection = state.projection();
    const auto ref = Kind<T>::references(projection).constFind(id);
    if (ref == Kind<T>::references(projection).cend())
        return false;
    const SyncRevision<T>* chosenHead = storerevisions::referencedHead<T>(state, *ref);
    if (!chosenHead || !chosenHead->value)
        return false;
    const SyncReference reference = *ref;
    const T chosen = *chosenHead->value;
    const VaultSyncState::Heads<T> heads = Kind<T>::registers(state).value(uuidText(reference.origin));

    VaultPayload candidate = store.vault();
    try {
        if (keepBoth) {
            for (const SyncRevision<T>& head : heads) {
                if (head.id == reference.revision || !head.value)
                    continue;
                T separated = *head.value;
                separated.id = QUuid::createUuid();
                const std::uint64_t counter = store.nextSyncCounter();
                Kind<T>::record(state, separated.id, separated, {}, store.syncActor(), counter,
                                store.checkedRevisions());
            }
        }
        QSet<QString> observing;
        for (const SyncRevision<T>& head : heads)
            observing.insert(head.id);
        const std::uint64_t counter = store.nextSyncCounter();
        Kind<T>::record(state, reference.origin, deleting ? std::nullopt : std::optional<T>(chosen), observing,
                        store.syncActor(), counter, store.checkedRevisions());
        store.prepareCandidate(candidate, state);
    } catch (...) {
        store.setErrorMessage(VaultStore::errorText(std::current_exception()));
        return false;
    }
    return store.finishMutation(candidate);
}

} // namespace

QUuid VaultStore::beginEditing() {
    const QUuid token = QUuid::createUuid();
    editTokens_.insert(token);
    if (syncCancellation_)
        syncCancellation_->cancel(SyncCancellationReason::session);
    return token;
}

void VaultStore::endEditing(const QUuid& token) {
    editTokens_.remove(token);
    if (editTokens_.isEmpty())
        requestSynchronization(true);
}

VaultEntry VaultStore::rawEntryForEditing(const VaultEntry& entry) const {
    return rawForEditing(vault_, entry);
}

Folder VaultStore::rawFolderForEditing(const Folder& folder) const {
    return rawForEditing(vault_, folder);
}

bool VaultStore::entryHasConflict(const QUuid& id) const {
    return hasConflict<VaultEntry>(vault_, id);
}

bool VaultStore::entryHasDeletionConflict(const QUuid& id) const {
    return hasDeletionConflict<VaultEntry>(vault_, id);
}

bool VaultStore::folderHasConflict(const QUuid& id) const {
    return hasConflict<Folder>(vault_, id);
}

bool VaultStore::folderHasDeletionConflict(const QUuid& id) const {
    return hasDeletionConflict<Folder>(vault_, id);
}

bool VaultStore::resolveEntryConflict(const QUuid& id, bool keepBoth, bool deleting) {
    return resolveConflict<VaultEntry>(*this, id, keepBoth, deleting);
}

bool VaultStore::resolveFolderConflict(const QUuid& id, bool keepBoth, bool deleting) {
    return resolveConflict<Folder>(*this, id, keepBoth, deleting);
}

} // namespace hortel
